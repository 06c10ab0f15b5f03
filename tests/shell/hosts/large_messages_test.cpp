/*
 * Exercises the store that keeps large texts until their page fetches them. put files a text under
 * a fresh key for one page, and take hands it out once, to that page alone. refer_if_large builds
 * on this: a text of the threshold size or more is kept, and a small JSON reference with its URL
 * is returned in its place. The store also reports, by time, how much is still waiting for a page.
 */
#include "shell/hosts/large_messages.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>

using korvel::shell::large_message_bytes;
using korvel::shell::large_message_key;
using korvel::shell::LargeMessages;

TEST(LargeMessages, AnswersATextOnceAndOnlyToItsPage)
{
    LargeMessages store;
    auto key = store.put(1, "first");
    auto other = store.put(2, "second");
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    EXPECT_NE(key, other);

    // Another page's attempt neither gets the text nor spends the key.
    EXPECT_FALSE(store.take(key, 2));
    EXPECT_EQ(store.take(key, 1), "first");
    EXPECT_FALSE(store.take(key, 1));
    EXPECT_FALSE(store.take("", 2));
    // A key one character short finds nothing and spends nothing, as the take with the whole key
    // shows.
    EXPECT_FALSE(store.take(other.substr(0, 31), 2));
    EXPECT_EQ(store.take(other, 2), "second");
    EXPECT_EQ(store.size(), 0u);
}

TEST(LargeMessages, ForgetsEverythingOfAPageThatHasGone)
{
    LargeMessages store;
    auto gone_a = store.put(7, "a");
    auto gone_b = store.put(7, "b");
    auto kept = store.put(8, "c");
    store.drop_page(7);
    EXPECT_FALSE(store.take(gone_a, 7));
    EXPECT_FALSE(store.take(gone_b, 7));
    EXPECT_EQ(store.size(), 1u);
    EXPECT_EQ(store.take(kept, 8), "c");
}

TEST(LargeMessages, KeepsOnlyTextsOfTheThresholdSizeOrMore)
{
    LargeMessages store;
    // One byte below the threshold: the text itself comes back and nothing is stored.
    auto small = std::string(large_message_bytes - 1, 'x');
    EXPECT_EQ(store.refer_if_large(3, small, "token-1"), small);
    EXPECT_EQ(store.size(), 0u);

    // An event, and an answer, which the page need not keep in order with its other texts.
    auto event = R"({"event":"e","payload":")" + std::string(large_message_bytes, 'y') + "\"}";
    auto answer = R"({"id":7,"ok":")" + std::string(large_message_bytes, 'z') + "\"}";
    for (auto const* text : { &event, &answer }) {
        auto reference = nlohmann::json::parse(store.refer_if_large(3, *text, "token-1"));
        EXPECT_EQ(reference.size(), 4u);
        EXPECT_EQ(reference["shell"], "fetch");
        // Comparing addresses tells which of the two texts this round uses; the flag must be true
        // for the answer and false for the event.
        EXPECT_EQ(reference["answer"], text == &answer);
        EXPECT_EQ(reference["token"], "token-1");
        auto url = reference["url"].get<std::string>();
        // Goes the way of a real fetch: the URL gives the key, and the key gives back the exact
        // text.
        auto key = large_message_key(url);
        ASSERT_TRUE(key);
        EXPECT_EQ(store.take(*key, 3), *text);
    }
}

TEST(LargeMessages, TellsWhatWasKeptByAMomentAndWhatAfter)
{
    using Clock = LargeMessages::Clock;
    LargeMessages store;
    auto before = Clock::now();
    auto first = store.put(1, "abc");
    store.put(2, "another page's");
    auto between = Clock::now();
    // Waits for the clock to move on, since the next text could otherwise carry the same time as
    // between and not count as kept after it.
    while (Clock::now() == between) { }
    store.put(1, "defgh");
    auto after = Clock::now();

    // A full second earlier, because on a coarse clock the first text could bear the very time in
    // before.
    EXPECT_EQ(store.bytes_kept_by(1, before - std::chrono::seconds(1)), 0u);
    EXPECT_EQ(store.bytes_kept_by(1, between), 3u);
    // Page 1 has "abc" and "defgh", 3 + 5 = 8 bytes; the text of page 2 is not counted. Once "abc"
    // is taken, 5 remain.
    EXPECT_EQ(store.bytes_kept_by(1, after), 8u);
    auto second_kept = store.first_kept_after(1, between);
    ASSERT_TRUE(second_kept);
    EXPECT_GT(*second_kept, between);
    EXPECT_LE(*second_kept, after);
    EXPECT_FALSE(store.first_kept_after(1, after));

    // A text fetched no longer counts, and the next one is the first.
    EXPECT_TRUE(store.take(first, 1));
    EXPECT_EQ(store.bytes_kept_by(1, after), 5u);
    EXPECT_EQ(store.first_kept_after(1, before - std::chrono::seconds(1)), second_kept);
}

TEST(LargeMessages, FindsTheKeyOnlyInItsOwnPath)
{
    EXPECT_EQ(large_message_key("/bridge/message/abc"), "abc");
    // An empty key is still a key: the path matched, unlike the two below, which give no value.
    // The first test shows that take refuses it.
    EXPECT_EQ(large_message_key("/bridge/message/"), "");
    EXPECT_FALSE(large_message_key("/bridge/messages/abc"));
    EXPECT_FALSE(large_message_key("/index.html"));
}

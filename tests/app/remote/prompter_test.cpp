#include "app/remote/prompter.h"
#include "core/runtime/runtime.h"
#include "tests/support/async.h"
#include "tests/support/no_questions.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <future>
#include <thread>

using namespace korvel;
using namespace std::chrono_literals;
using remote::PasswordReply;
using remote::PromptAnswer;

namespace {

// Records every event; refuses to send while `fail` is set.
class RecordingApp : public shell::AppHandle {
public:
    bool emit(std::string const& event, shell::Json payload) override
    {
        std::lock_guard lock(mutex);
        if (fail)
            return false;
        events.push_back(event + " " + payload.dump());
        return true;
    }
    bool emit_to(std::string const&, std::string const&, shell::Json) override { return false; }
    shell::Channel channel(std::string const&, std::uint64_t) override { return { }; }
    void post_main(std::function<void()> work) override { work(); }
    std::string cache_dir() const override { return { }; }

    std::vector<std::string> taken()
    {
        std::lock_guard lock(mutex);
        return std::exchange(events, { });
    }

    std::mutex mutex;
    std::vector<std::string> events;
    bool fail { false };
};

PromptAnswer accepted(std::optional<std::string> secret = std::nullopt, bool remember = false)
{
    return { true, std::move(secret), remember };
}

template<typename T>
boost::asio::awaitable<void> await_into(std::promise<T>* out, remote::Question<T> question)
{
    out->set_value(co_await remote::answer_of(std::move(question)));
}

}

TEST(AppPrompter, SendsEachQuestionWithTheNextId)
{
    RecordingApp app;
    test::EmptyKeyring no_keyring;
    auto prompter = AppPrompter::create(app, AppPrompter::answer_time, &no_keyring);
    auto trust = prompter->trust_host("box (box.lan)", "ssh-ed25519", "SHA256:abc");
    auto phrase = prompter->passphrase("/home/u/.ssh/id_\xff", true);
    auto password = prompter->password("bob", "box", false);
    EXPECT_EQ(app.taken(),
        (std::vector<std::string> {
            R"js(remote-prompt {"kind":"trustHost","id":1,"host":"box (box.lan)","keyType":"ssh-ed25519","fingerprint":"SHA256:abc"})js",
            R"js(remote-prompt {"kind":"passphrase","id":2,"key":"/home/u/.ssh/id_�","retry":true})js",
            R"js(remote-prompt {"kind":"password","id":3,"user":"bob","host":"box","retry":false,"keyring":false})js",
        }));
    EXPECT_EQ(prompter->pending_count(), 3u);
    EXPECT_TRUE(prompter->is_pending(1) && prompter->is_pending(2) && prompter->is_pending(3));
}

// The password question says whether a password can be remembered, so the interface can say why not.
TEST(AppPrompter, TellsWhetherTheKeyringCanRemember)
{
    class OpenKeyring final : public test::EmptyKeyring {
    public:
        bool available() override { return true; }
    };
    RecordingApp app;
    OpenKeyring keyring;
    auto prompter = AppPrompter::create(app, AppPrompter::answer_time, &keyring);
    auto password = prompter->password("bob", "box", true);
    EXPECT_EQ(app.taken(),
        (std::vector<std::string> {
            R"js(remote-prompt {"kind":"password","id":1,"user":"bob","host":"box","retry":true,"keyring":true})js",
        }));
}

TEST(AppPrompter, ResolvesAnswersByTheirKind)
{
    RecordingApp app;
    auto prompter = AppPrompter::create(app);
    std::uint64_t id = 0;
    auto trust = [&](PromptAnswer answer) {
        auto question = prompter->trust_host("h", "t", "f");
        prompter->answer(++id, std::move(answer));
        return std::move(question).wait();
    };
    auto phrase = [&](PromptAnswer answer) {
        auto question = prompter->passphrase("k", false);
        prompter->answer(++id, std::move(answer));
        return std::move(question).wait();
    };
    auto password = [&](PromptAnswer answer) {
        auto question = prompter->password("u", "h", false);
        prompter->answer(++id, std::move(answer));
        return std::move(question).wait();
    };
    EXPECT_FALSE(trust({ false, "secret", true }));
    EXPECT_TRUE(trust(accepted()));
    EXPECT_TRUE(trust(accepted("ignored", true)));
    EXPECT_EQ(phrase({ false, "secret", false }), std::nullopt);
    EXPECT_EQ(phrase(accepted()), std::nullopt);
    EXPECT_EQ(phrase(accepted("")), std::optional<std::string>(""));
    EXPECT_EQ(phrase(accepted("pass")), std::optional<std::string>("pass"));
    EXPECT_EQ(password({ false, "secret", true }), std::nullopt);
    EXPECT_EQ(password(accepted(std::nullopt, true)), std::nullopt);
    EXPECT_EQ(password(accepted("pw")), (PasswordReply { "pw", false }));
    EXPECT_EQ(password(accepted("pw", true)), (PasswordReply { "pw", true }));
    EXPECT_EQ(prompter->pending_count(), 0u);
}

TEST(AppPrompter, UnknownAndRepeatedAnswersChangeNothing)
{
    RecordingApp app;
    auto prompter = AppPrompter::create(app);
    prompter->answer(7, accepted());
    auto question = prompter->passphrase("k", false);
    prompter->answer(99, accepted("wrong"));
    EXPECT_TRUE(prompter->is_pending(1));
    prompter->answer(1, accepted("right"));
    prompter->answer(1, accepted("again"));
    EXPECT_EQ(std::move(question).wait(), std::optional<std::string>("right"));
    EXPECT_EQ(prompter->pending_count(), 0u);
}

TEST(AppPrompter, AFailedSendLeavesNothingPending)
{
    RecordingApp app;
    app.fail = true;
    auto prompter = AppPrompter::create(app);
    EXPECT_FALSE(prompter->trust_host("h", "t", "f").wait());
    EXPECT_EQ(prompter->password("u", "h", true).wait(), std::nullopt);
    EXPECT_EQ(prompter->pending_count(), 0u);
    app.fail = false;
    auto next = prompter->passphrase("k", false);
    EXPECT_TRUE(prompter->is_pending(3));
}

TEST(AppPrompter, GivesUpAtTheDeadline)
{
    RecordingApp app;
    auto prompter = AppPrompter::create(app, 50ms);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(prompter->password("u", "h", false).wait(), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);
    EXPECT_EQ(prompter->pending_count(), 0u);
    prompter->answer(1, accepted("late"));

    Runtime runtime(2);
    EXPECT_FALSE(test::block_on(runtime.executor(), remote::answer_of(prompter->trust_host("h", "t", "f"))));
    EXPECT_EQ(prompter->pending_count(), 0u);
}

TEST(AppPrompter, TwoQuestionsAnsweredInReverseOrder)
{
    RecordingApp app;
    auto prompter = AppPrompter::create(app);
    Runtime runtime(2);
    std::promise<std::optional<std::string>> first;
    std::promise<std::optional<PasswordReply>> second;
    runtime.spawn(await_into(&first, prompter->passphrase("k", false)));
    runtime.spawn(await_into(&second, prompter->password("u", "h", false)));
    // Both are registered once asked; an answer that comes before its waiter is kept for it.
    ASSERT_TRUE(prompter->is_pending(1) && prompter->is_pending(2));
    prompter->answer(2, accepted("two", true));
    prompter->answer(1, accepted("one"));
    EXPECT_EQ(first.get_future().get(), std::optional<std::string>("one"));
    EXPECT_EQ(second.get_future().get(), (PasswordReply { "two", true }));
    EXPECT_EQ(prompter->pending_count(), 0u);
}

TEST(AppPrompter, AThreadMayBlockOnAQuestion)
{
    RecordingApp app;
    auto prompter = AppPrompter::create(app);
    auto question = prompter->trust_host("h", "t", "f");
    std::thread answerer([&] {
        std::this_thread::sleep_for(20ms);
        prompter->answer(1, accepted());
    });
    EXPECT_TRUE(std::move(question).wait());
    answerer.join();
}

TEST(AppPrompter, AnAbandonedQuestionIsForgotten)
{
    RecordingApp app;
    auto prompter = AppPrompter::create(app);
    {
        auto dropped = prompter->trust_host("h", "t", "f");
        EXPECT_EQ(prompter->pending_count(), 1u);
    }
    EXPECT_EQ(prompter->pending_count(), 0u);

    std::promise<bool> never;
    {
        boost::asio::io_context io;
        boost::asio::co_spawn(io, await_into(&never, prompter->trust_host("h", "t", "f")), boost::asio::detached);
        io.run_for(20ms);
        EXPECT_TRUE(prompter->is_pending(2));
    }
    EXPECT_EQ(prompter->pending_count(), 0u);
    prompter->answer(2, accepted());
}

// An answer that lands while the coroutine is just starting to wait must still wake it at once.
TEST(AppPrompter, AnswersRacingTheWaitAreNeverLost)
{
    RecordingApp app;
    auto prompter = AppPrompter::create(app, 30s);
    Runtime runtime(4);
    auto started = std::chrono::steady_clock::now();
    for (std::uint64_t id = 1; id <= 300; ++id) {
        std::promise<bool> done;
        runtime.spawn(await_into(&done, prompter->trust_host("h", "t", "f")));
        prompter->answer(id, accepted());
        ASSERT_TRUE(done.get_future().get());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_EQ(prompter->pending_count(), 0u);
}

TEST(AppPrompter, QuittingRefusesTheWaitingQuestionsAndAsksNoMore)
{
    RecordingApp app;
    auto prompter = AppPrompter::create(app);
    auto waiting = prompter->password("u", "h", false);
    std::promise<bool> trusted;
    std::thread blocked([&] { trusted.set_value(prompter->trust_host("h", "t", "f").wait()); });
    while (prompter->pending_count() < 2)
        std::this_thread::yield();
    prompter->refuse_all();
    EXPECT_FALSE(trusted.get_future().get());
    blocked.join();
    EXPECT_EQ(std::move(waiting).wait(), std::nullopt);
    (void)app.taken();
    // Settled at once, without an event.
    EXPECT_EQ(prompter->passphrase("k", false).wait(), std::nullopt);
    EXPECT_EQ(app.taken(), std::vector<std::string> { });
    EXPECT_EQ(prompter->pending_count(), 0u);
}

/*
 * Tests the parser for page messages without a bridge around it. One parse yields up to four
 * things: the value, the id, a problem text and the list of repeated keys. The id is found
 * independently of the value, so a broken or too deep message can still be answered. Large
 * generated inputs check that depth and width do not overwhelm the parser.
 */
#include "shell/bridge/page_message.h"

#include <gtest/gtest.h>

using namespace korvel::shell;

namespace {

// Wraps the inner text in arrays: nested(2) gives [[1]].
std::string nested(std::size_t levels, std::string_view inner = "1")
{
    return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

}

TEST(PageMessage, ReadsTheIdWheneverItCanBeMatched)
{
    struct Row {
        std::string text;
        std::optional<Json> id;
    };
    // Only an id at the top level of an object counts, not one inside args or an array. In the row
    // with 600 levels the id comes after the deep part, so the parser has to read on past the
    // point where the message is already refused.
    Row const rows[] = {
        { R"({"id": 7, "cmd": "x"})", Json(7) },
        { R"({"id": "a7", "cmd": "x"})", Json("a7") },
        { R"({"id": -1.5})", Json(-1.5) },
        // Broken after the id: still answerable.
        { R"({"id": 8, "cmd": "list_dir", "args": {"path": )", Json(8) },
        { R"({"id": 9, "args": "\ud800"})", Json(9) },
        { R"({"id": 10, "args": {"a": 1e400}})", Json(10) },
        { "{\"cmd\": \"x\", \"args\": " + nested(600) + ", \"id\": 11}", Json(11) },
        // No id a page could match.
        { R"({"cmd": "x"})", std::nullopt },
        { R"({"id": null})", std::nullopt },
        { R"({"id": true})", std::nullopt },
        { R"({"id": [1]})", std::nullopt },
        { R"({"id": {"n": 1}})", std::nullopt },
        { R"({"id": 1e400})", std::nullopt },
        { R"({"id": "\ud800"})", std::nullopt },
        { R"({"args": {"id": 3}})", std::nullopt },
        { R"([{"id": 3}])", std::nullopt },
        { R"({"id")", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.text);
        auto message = parse_page_message(row.text);
        EXPECT_EQ(message.id, row.id);
    }
}

TEST(PageMessage, RefusesDeepTextsInLinearTimeAndKeepsTheLimitItself)
{
    auto deep = parse_page_message(R"({"id": 1, "args": {"a": )" + nested(100'000) + R"(, "b": 1}})");
    EXPECT_FALSE(deep.value.has_value());
    EXPECT_EQ(deep.problem, "The message is nested deeper than 512 levels");
    EXPECT_EQ(deep.id, Json(1));

    // The same depth built from objects, since the limit has to hold for both kinds of nesting.
    auto objects = std::string();
    for (int i = 0; i < 100'000; ++i)
        objects += R"({"a":)";
    objects += "1" + std::string(100'000, '}');
    EXPECT_FALSE(parse_page_message(objects).value.has_value());

    // Exactly at the limit: the outermost array is level 1.
    auto at_limit = parse_page_message(nested(512));
    ASSERT_TRUE(at_limit.value.has_value()) << at_limit.problem;
    // One level more than the limit is enough for a refusal.
    EXPECT_FALSE(parse_page_message(nested(513)).value.has_value());
}

TEST(PageMessage, KeepsRepeatedKeysBesideTheValue)
{
    auto message = parse_page_message(
        R"({"id": 1, "args": {"p": 1, "p": 2, "r": [0, {"k/~": 1, "k/~": 2}], "e": {"x": 1, "x": 3, "y": 0}}})");
    ASSERT_TRUE(message.value.has_value()) << message.problem;
    auto const& value = *message.value;
    // The last value stands in the first one's place; nothing is added to the value.
    EXPECT_EQ(value["args"].dump(), R"({"p":2,"r":[0,{"k/~":2}],"e":{"x":3,"y":0}})");
    // Repeats are listed in reading order, each with the path of the object holding it. Paths
    // start at the whole message and count array elements from 0, so the object after the 0 in r
    // is /args/r/1.
    ASSERT_EQ(message.repeated.size(), 3u);
    EXPECT_EQ(message.repeated[0].object, "/args");
    EXPECT_EQ(message.repeated[0].key, "p");
    EXPECT_EQ(message.repeated[1].object, "/args/r/1");
    // The key is reported as it reads in the text, without escaping its slash or tilde.
    EXPECT_EQ(message.repeated[1].key, "k/~");
    EXPECT_EQ(message.repeated[2].object, "/args/e");
}

TEST(PageMessage, ReadsWideObjectsAndKeepsHowNumbersWereWritten)
{
    // With 200,000 different keys, comparing each new key with all earlier ones would take about
    // 20 billion steps, so a slow search for repeats would show here.
    std::string wide = "{";
    for (int i = 0; i < 200'000; ++i)
        wide += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    wide += "}";
    auto message = parse_page_message(wide);
    ASSERT_TRUE(message.value.has_value());
    EXPECT_EQ(message.value->size(), 200'000u);
    EXPECT_EQ((*message.value)["k199999"], 199'999);

    auto numbers = parse_page_message("[1, -1, 1.0, 1e2]");
    ASSERT_TRUE(numbers.value.has_value());
    EXPECT_TRUE((*numbers.value)[0].is_number_unsigned());
    EXPECT_TRUE((*numbers.value)[1].is_number_integer());
    EXPECT_TRUE((*numbers.value)[2].is_number_float());
    EXPECT_TRUE((*numbers.value)[3].is_number_float());
}

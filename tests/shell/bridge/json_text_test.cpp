/*
 * Checks a JSON reader that returns either a value or an error text: repeated keys are marked
 * inside the object that holds them, numbers keep the kind they were written in, and broken text
 * gives no value.
 */
#include "shell/bridge/json_text.h"

#include <gtest/gtest.h>

using namespace korvel::shell;

TEST(JsonText, MarksObjectsThatRepeatAKey)
{
    auto parsed = parse_json_text(R"({"a": 1, "b": {"k": 1, "k": 2, "j": 0, "j": 1, "k": 3}, "c": [{"x": 1, "x": 2}]})");
    ASSERT_TRUE(parsed.value.has_value()) << parsed.error;
    auto const& value = *parsed.value;
    EXPECT_FALSE(value.contains(duplicate_keys_key()));
    // The last value stands, as with any reader; the repetition is recorded beside it.
    EXPECT_EQ(value["b"]["k"], 3);
    // k comes first because it repeats before j does, and its third appearance adds no second
    // entry.
    EXPECT_EQ(value["b"][duplicate_keys_key()], Json::array({ "k", "j" }));
    EXPECT_EQ(value["c"][0][duplicate_keys_key()], Json::array({ "x" }));
}

TEST(JsonText, KeepsHowNumbersWereWritten)
{
    auto parsed = parse_json_text(R"([1, -1, 1.0, 1e2])");
    ASSERT_TRUE(parsed.value.has_value());
    auto const& value = *parsed.value;
    EXPECT_TRUE(value[0].is_number_unsigned());
    EXPECT_TRUE(value[1].is_number_integer());
    EXPECT_FALSE(value[1].is_number_unsigned());
    EXPECT_TRUE(value[2].is_number_float());
    // 1e2 equals 100 but stays a float because of how it was written.
    EXPECT_TRUE(value[3].is_number_float());
}

TEST(JsonText, RefusesWhatIsNoJson)
{
    for (char const* text : { "", "{", R"({"a": })", "[1,]", "{} {}" }) {
        SCOPED_TRACE(text);
        auto parsed = parse_json_text(text);
        EXPECT_FALSE(parsed.value.has_value());
        EXPECT_FALSE(parsed.error.empty());
    }
}

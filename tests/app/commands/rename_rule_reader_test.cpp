/*
 * Tests how JSON from the interface is decoded into a rename rule, either as an object with a
 * "kind" or as an array that starts with the kind. Two tables pair JSON texts with the expected
 * rule or the exact failure text, and go through the shell's parser first. The last test skips the
 * parser and feeds the reader generated values, to show that it answers arbitrary shapes with a
 * rule or a non-empty message.
 */
#include "app/commands/rename_rule_reader.h"
#include "shell/bridge/json_text.h"

#include <gtest/gtest.h>

#include <random>

using namespace korvel;
using namespace korvel::rename;

namespace {

// Through the shell's own parser, which marks keys given twice.
Decoded<RenameRule> read(char const* text)
{
    // If the text itself doesn't parse, the failure is recorded here and the reader is given null,
    // for which it reports a problem.
    auto parsed = shell::parse_json_text(text);
    EXPECT_TRUE(parsed.value.has_value()) << parsed.error;
    return read_rename_rule(parsed.value.value_or(Json()));
}

}

TEST(RenameRuleReader, ReadsBothFormsWithDefaults)
{
    struct Row {
        char const* json;
        RenameRule expected;
    };
    // Left-out fields take defaults: both flags false, scope whole, start and step 1, digits 0. An
    // array fills fields in order after the kind, so ["format", "{n}", 5] sets only the start. A
    // choice such as scope or at may also be an object with one key and a null value. The large
    // numbers are the exact limits of the 64-bit fields.
    Row const rows[] = {
        { R"({"kind": "replace", "find": "a", "replace": "b"})", Replace { "a", "b", false, false, RenameScope::Whole } },
        { R"({"find": "a", "replace": "b", "kind": "replace"})", Replace { "a", "b" } },
        { R"({"kind": "replace", "find": "a", "replace": "b", "regex": true, "caseSensitive": true, "scope": "extension"})",
            Replace { "a", "b", true, true, RenameScope::Extension } },
        { R"({"kind": "format", "pattern": "x"})", rename::Format { "x", 1, 1, 0 } },
        { R"({"kind": "format", "pattern": "x", "start": -9223372036854775808, "step": 9223372036854775807, "digits": 18446744073709551615})",
            rename::Format { "x", INT64_MIN, INT64_MAX, UINT64_MAX } },
        { R"({"kind": "case", "case": "title", "extra": [1, 2]})", rename::Case { LetterCase::Title, RenameScope::Whole } },
        { R"({"kind": "add", "text": "x", "at": {"end": null}})", Add { "x", AddPosition::End } },
        { R"({"kind": "case", "case": "sentence", "scope": {"name": null}})", rename::Case { LetterCase::Sentence, RenameScope::Name } },
        { R"(["add", "x", "start"])", Add { "x", AddPosition::Start } },
        { R"(["replace", "a", "b"])", Replace { "a", "b" } },
        { R"(["replace", "a", "b", true, false, "name"])", Replace { "a", "b", true, false, RenameScope::Name } },
        { R"(["format", "{n}", 5])", rename::Format { "{n}", 5, 1, 0 } },
        { R"(["case", "upper"])", rename::Case { LetterCase::Upper } },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.json);
        auto rule = read(row.json);
        ASSERT_FALSE(rule.is_problem()) << rule.problem().text;
        EXPECT_TRUE(rule.release_value() == row.expected);
    }
}

TEST(RenameRuleReader, FailuresNameWhatIsWrong)
{
    struct Row {
        char const* json;
        char const* message;
    };
    // Array lengths leave out the kind: ["replace", "a"] counts as 1 and ["format", "x", 1, 1, 0,
    // 0] as 5. A whole number written as 2.0 or 1e3 is still refused as floating point.
    // 9223372036854775808 is one above the signed limit; 18446744073709551616 is one above the
    // unsigned limit, so it appears in the message in its rounded floating form, yet is still
    // called an integer. The one-key object form works for scope and at, but not for kind.
    Row const rows[] = {
        { R"(null)", "invalid type: null, expected a rename rule" },
        { R"("replace")", "invalid type: string \"replace\", expected a rename rule" },
        { R"(7)", "invalid type: integer `7`, expected a rename rule" },
        { R"({"find": "a"})", "missing field `kind`" },
        { R"([])", "missing field `kind`" },
        { R"({"kind": 1})", "invalid type: integer `1`, expected a rule kind" },
        { R"({"kind": "Replace", "find": "a", "replace": "b"})", "unknown variant `Replace`, expected one of `replace`, `add`, `format`, `case`" },
        { R"({"kind": "replace", "find": "a"})", "missing field `replace`" },
        { R"({"kind": "replace", "find": "a", "replace": "b", "regex": null})", "invalid type: null, expected a boolean" },
        { R"({"kind": "replace", "find": 3, "replace": "b"})", "invalid type: integer `3`, expected a string" },
        { R"({"kind": "replace", "find": "a", "replace": "b", "scope": "all"})",
            "unknown variant `all`, expected one of `whole`, `name`, `extension`" },
        { R"({"kind": "replace", "find": "a", "replace": "b", "scope": {}})",
            "invalid value: a map with 0 entries, expected one of `whole`, `name`, `extension`" },
        { R"({"kind": "replace", "find": "a", "replace": "b", "scope": {"name": null, "whole": null}})",
            "invalid value: a map with 2 entries, expected one of `whole`, `name`, `extension`" },
        { R"({"kind": "add", "text": "x", "at": {"end": 1}})", "invalid type: integer `1`, expected null" },
        { R"({"kind": "add", "text": "x", "at": {"middle": null}})", "unknown variant `middle`, expected one of `start`, `end`" },
        { R"({"kind": "add", "text": "x", "at": true})", "invalid type: boolean `true`, expected one of `start`, `end`" },
        { R"({"kind": "format", "pattern": "x", "digits": -1})",
            "invalid value: integer `-1`, expected u64" },
        { R"({"kind": "format", "pattern": "x", "start": 2.0})",
            "invalid type: floating point `2.0`, expected i64" },
        { R"({"kind": "format", "pattern": "x", "step": 1e3})",
            "invalid type: floating point `1000.0`, expected i64" },
        { R"({"kind": "format", "pattern": "x", "start": 9223372036854775808})",
            "invalid value: integer `9223372036854775808`, expected i64" },
        { R"({"kind": "format", "pattern": "x", "digits": 18446744073709551616})",
            "invalid value: integer `1.8446744073709552e+19`, expected u64" },
        { R"(["replace", "a"])", "invalid length 1, expected 5 elements" },
        { R"(["add"])", "invalid length 0, expected 2 elements" },
        { R"(["case", "upper", "name", "whole"])", "invalid length 3, expected 2 elements" },
        { R"(["format", "x", 1, 1, 0, 0])", "invalid length 5, expected 4 elements" },
        { R"(["add", "x", "end", null])", "invalid length 3, expected 2 elements" },
        { R"({"kind": "replace", "find": "a", "replace": "b", "find": "c"})", "duplicate field `find`" },
        { R"({"kind": "case", "kind": "case", "case": "upper"})", "duplicate field `kind`" },
        { R"({"kind": {"case": null}, "case": "upper"})", "invalid type: map, expected a rule kind" },
        { R"({"kind": "format", "pattern": "x", "start": -9223372036854775809})",
            "invalid value: integer `-9.223372036854776e+18`, expected i64" },
        { R"(["case", "upper", null])", "invalid type: null, expected one of `whole`, `name`, `extension`" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.json);
        auto rule = read(row.json);
        // Must stop the test here, since the problem text is read next.
        ASSERT_TRUE(rule.is_problem());
        EXPECT_EQ(rule.problem().text, row.message);
    }
}

namespace {

// Builds a random JSON value out of words the reader knows, so that some values get past its first
// checks and reach the decoding of single fields.
Json random_value(std::mt19937& random, int depth)
{
    static char const* const words[] = { "kind", "replace", "add", "format", "case", "find", "text", "at", "end",
        "start", "pattern", "digits", "scope", "name", "whole", "regex", "upper", "" };
    auto word = [&] { return std::string(words[random() % std::size(words)]); };
    // Beyond depth 3 only the six plain kinds remain. Arrays and objects therefore stand at depths
    // 0 to 3, values at depth 4 are plain, and the recursion ends.
    switch (random() % (depth > 3 ? 6 : 8)) {
    case 0:
        return nullptr;
    case 1:
        return random() % 2 == 0;
    case 2:
        // The 32-bit draw is widened to a signed type before 2^31 is taken off, giving values from
        // -2147483648 to 2147483647; an unsigned subtraction would wrap around.
        return static_cast<std::int64_t>(random()) - (1ll << 31);
    case 3:
        return static_cast<double>(random() % 1000) / 10.0;
    // Two cases share the string, which makes it twice as likely as any other kind.
    case 4:
    case 5:
        return word();
    case 6: {
        auto array = Json::array();
        // A word always comes first, because the array form of a rule begins with its kind. Up to
        // six more values follow.
        array.push_back(word());
        for (auto n = random() % 7; n > 0; --n)
            array.push_back(random_value(random, depth + 1));
        return array;
    }
    default: {
        auto object = Json::object();
        // A word drawn twice replaces its earlier value, so the object may end up with fewer keys
        // than rounds and never has duplicates. Those are covered by the table of failures.
        for (auto n = random() % 7; n > 0; --n)
            object[word()] = random_value(random, depth + 1);
        return object;
    }
    }
}

}

// Whatever the interface sends, the reader answers a rule or a failure text; it never throws.
TEST(RenameRuleReader, RandomValuesNeverCrash)
{
    // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 random(1103);
    int read = 0;
    for (int round = 0; round < 5000; ++round) {
        auto value = random_value(random, 0);
        auto rule = read_rename_rule(value);
        if (!rule.is_problem())
            ++read;
        else
            EXPECT_FALSE(rule.problem().text.empty());
    }
    // Without at least one accepted rule, the rounds would only have exercised the failure paths.
    EXPECT_GT(read, 0);
}

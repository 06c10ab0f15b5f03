/*
 * Covers the regex side of Replace in three steps: rewriting the named group syntax of an
 * expression, compiling it, and filling the replacement text from the groups that matched. The
 * first tests take each step alone with fixed inputs. The last one joins compiling and replacing
 * on random inputs, where there is no expected text and only the validity of the result is
 * checked.
 */
#include "core/rename/pattern.h"
#include "core/rename/replace_in_name.h"
#include "core/rename/replacement_template.h"

#include <gtest/gtest.h>

#include "core/util/utf8.h"

#include <random>
#include <vector>

using namespace korvel;
using namespace korvel::rename;

TEST(ReplacementTemplate, References)
{
    // Group 3 exists but took no part in the match.
    std::optional<std::string_view> const by_number[] = { "10-20", "10", "20", std::nullopt };
    // Names lead to group numbers, and the numbers index the list above. "gone" therefore reaches
    // group 3, which is known but empty.
    std::map<std::string, int> const names { { "first", 1 }, { "1a", 2 }, { "gone", 3 } };
    MatchGroups groups { by_number, names };
    struct Row {
        char const* replacement;
        char const* expected;
    };
    // Two rules run through the rows. A well-formed reference to a group that is unknown or took
    // no part expands to nothing, even if its number is too large for an integer. A dollar that
    // begins no complete reference is kept as it is.
    Row const rows[] = {
        { "plain", "plain" },
        { "$2-$1", "20-10" },
        { "${2}x", "20x" },
        { "$first/${first}", "10/10" },
        { "$1a", "20" },        // The longest run names the group "1a".
        { "${1}a", "10a" },
        { "$$1", "$1" },
        { "$$$1", "$10" },
        { "[$9]", "[]" },       // No such group.
        { "[$gone]", "[]" },    // It did not take part.
        { "[$nope]", "[]" },
        { "$", "$" },
        { "a$", "a$" },
        { "$-", "$-" },
        { "${", "${" },
        { "${1", "${1" },
        { "${}", "${}" },
        { "$ 1", "$ 1" },
        { "$0", "10-20" },
        { "$01", "10" },
        { "$99999999999999999999999", "" },
        { "€$1€", "€10€" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.replacement);
        std::string out;
        expand_replacement(out, row.replacement, groups);
        EXPECT_EQ(out, row.expected);
    }
}

TEST(ReplacementTemplate, NamedGroupSyntaxIsRewrittenOutsideClassesAndEscapes)
{
    EXPECT_EQ(rewrite_named_groups("(?<year>\\d+)"), "(?P<year>\\d+)");
    EXPECT_EQ(rewrite_named_groups("(?P<y>a)(?<z>b)"), "(?P<y>a)(?P<z>b)");
    // The parenthesis is escaped, so it opens no group and the text after it is literal.
    EXPECT_EQ(rewrite_named_groups("\\(?<a>"), "\\(?<a>");
    EXPECT_EQ(rewrite_named_groups("[(?<a>]"), "[(?<a>]");
    // A "]" directly after "[" belongs to the class. The class ends at the second one, and what
    // follows is a real group again.
    EXPECT_EQ(rewrite_named_groups("[]](?<a>x)"), "[]](?P<a>x)");
    // The "]" of "[:alpha:]" must not be taken for the end of the class.
    EXPECT_EQ(rewrite_named_groups("[[:alpha:]](?<a>x)"), "[[:alpha:]](?P<a>x)");
    EXPECT_EQ(rewrite_named_groups("\\Q(?<a>\\E(?<b>x)"), "\\Q(?<a>\\E(?P<b>x)");
    // This is a look-behind, not a name: "=" follows the "<".
    EXPECT_EQ(rewrite_named_groups("(?<=a)"), "(?<=a)");
}

TEST(ReplacementTemplate, RejectedPatternCarriesTheEngineMessage)
{
    auto pattern = Pattern::compile(Replace { "(a", "", true });
    // Has to stop the test on failure, because error() is read from here on.
    ASSERT_TRUE(pattern.is_error());
    EXPECT_EQ(pattern.error().kind(), ErrorKind::Other);
    // rfind with position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(pattern.error().message().rfind("The pattern isn\u2019t valid: ", 0), 0u) << pattern.error().message();
    EXPECT_NE(pattern.error().message().find("missing )"), std::string::npos) << pattern.error().message();
    // Literal text is escaped, so the same text is fine without regex.
    EXPECT_FALSE(Pattern::compile(Replace { "(a", "" }).is_error());
    // Plain text compared with case needs no pattern at all.
    EXPECT_FALSE(Pattern::compile(Replace { "(a", "", false, true }).value().has_value());
}

namespace {

// A text of up to `max_length` pieces, each a whole character or a piece of syntax.
std::string random_text(std::mt19937& random, std::vector<std::string_view> const& pieces, std::size_t max_length)
{
    // Both bounds of the distribution are inclusive. That is why the one below ends at size() - 1,
    // and why the list of pieces must not be empty.
    std::uniform_int_distribution<std::size_t> length(0, max_length);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::string out;
    for (auto n = length(random); n > 0; --n)
        out += pieces[pick(random)];
    return out;
}

}

// Random templates, expressions and names must never crash nor split a character.
TEST(ReplacementTemplate, RandomInputsNeverCrash)
{
    // The seed is fixed, so a failing round can be run again.
    std::mt19937 random(20240309);
    std::vector<std::string_view> const template_alphabet { "$", "{", "}", "0", "1", "a", "_", "z", "-", " ", "é", "${1}", "$name" };
    std::vector<std::string_view> const pattern_alphabet { "(", ")", "?", "<", ">", "P", "*", "+", ".", "|", "[", "]", "^", "$",
        "\\", "d", "w", "a", "1", "-", ":", "(?<name>", "Σ", "\\b", "\\C" };
    std::vector<std::string_view> const name_alphabet { "a", "A", "1", "-", "_", " ", ".", "Σ", "ß", "😀", "日" };
    for (int round = 0; round < 3000; ++round) {
        // Values in braces are evaluated from left to right, so the expression is drawn before the
        // template. Even rounds match with case, odd ones without.
        Replace rule { random_text(random, pattern_alphabet, 10), random_text(random, template_alphabet, 12), true, round % 2 == 0 };
        auto name = random_text(random, name_alphabet, 16);
        auto pattern = Pattern::compile(rule);
        // Many random expressions do not compile. Being refused is a valid outcome, so the round
        // simply ends.
        if (pattern.is_error())
            continue;
        auto const* compiled = pattern.value() ? &*pattern.value() : nullptr;
        auto out = replace_in_name(name, rule, compiled);
        // "\C" can match a single byte of a longer character, which makes this the check that no
        // half of one is left behind.
        EXPECT_TRUE(is_valid_utf8(out)) << rule.find << " / " << rule.replace << " on " << name;
    }
}

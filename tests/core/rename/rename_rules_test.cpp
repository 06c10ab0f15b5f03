/*
 * Applies each kind of rename rule to sample names and compares the new name. Rules go through
 * apply(), which first compiles a pattern if the rule is a Replace, or through run(), which feeds
 * it a table of rows. The format tests also call the number, padding and date helpers directly, to
 * reach bounds that a whole rule would hide. Whether the item is a folder runs through all of
 * this, because a folder's name has no extension to split off.
 */
#include "core/rename/apply_rename_rule.h"
#include "core/rename/format_name.h"

#include <gtest/gtest.h>

#include <limits>
#include <span>

using namespace korvel;
using namespace korvel::rename;

namespace {

std::string apply(RenameRule const& rule, std::string_view name, IsFolder folder = IsFolder::No,
    std::uint64_t index = 0, std::string_view path = "/some/folder/x")
{
    // Only a Replace has something to compile. The other rules get an empty optional, which takes
    // the same path below as a Replace that needs no pattern.
    auto pattern = std::holds_alternative<Replace>(rule) ? Pattern::compile(std::get<Replace>(rule)) : std::optional<Pattern> { };
    EXPECT_FALSE(pattern.is_error()) << pattern.error().message();
    // Points into the local result above, which therefore has to live until the rule has been
    // applied. Null means there is no pattern to use.
    auto const* compiled = pattern.value() ? &*pattern.value() : nullptr;
    return apply_rename_rule(rule, compiled, { name, index, path, { folder, std::nullopt } });
}

struct Row {
    char const* label;
    RenameRule rule;
    char const* name;
    IsFolder folder;
    char const* expected;
};

// Rows run with index 0 and the default path, so rules that read either need a direct call to
// apply() instead.
void run(std::span<Row const> cases)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(apply(c.rule, c.name, c.folder), c.expected);
    }
}

}

TEST(RenameRules, Replace)
{
    auto const no = IsFolder::No;
    // The values after find and replace are regex, match case and scope. Left out, they mean plain
    // text, any case and the whole name.
    Row const cases[] = {
        { "empty find whole", Replace { "", "x" }, "a.txt", no, "a.txt" },
        { "empty find regex ext", Replace { "", "x", true, true, RenameScope::Extension }, "a.txt", no, "a.txt" },
        { "extension emptied keeps the dot", Replace { "txt", "", false, false, RenameScope::Extension }, "a.txt", no, "a." },
        { "extension of a dot file", Replace { "profile", "x", false, false, RenameScope::Extension }, ".profile", no, ".profile" },
        { "extension of a folder", Replace { "d", "x", false, false, RenameScope::Extension }, "x.d", IsFolder::Yes, "x.d" },
        { "name scope skips the extension", Replace { "a", "", false, true, RenameScope::Name }, "banana.tar.gz", no, "bnn.tr.gz" },
        { "literal dot, any case", Replace { "a.b", "c" }, "A.B", no, "c" },
        { "literal dot is no wildcard", Replace { "a.b", "c" }, "axb", no, "axb" },
        { "literal with case", Replace { "A", "b", false, true }, "aAa", no, "aba" },
        { "swap groups", Replace { "(\\d+)-(\\d+)", "$2-$1", true }, "10-20.txt", no, "20-10.txt" },
        { "dollar is text without regex", Replace { "a", "$1" }, "a.txt", no, "$1.txt" },
        { "missing group inserts nothing", Replace { "a", "$1", true }, "a.txt", no, ".txt" },
        { "named group, both syntaxes", Replace { "(?<y>\\d{4})-(?P<m>\\d\\d)", "${m}.$y", true }, "2024-03.txt", no, "03.2024.txt" },
        { "folded case", Replace { "é", "e" }, "CAFÉ", no, "CAFe" },
        { "no ß to SS folding", Replace { "ß", "x" }, "STRASSE", no, "STRASSE" },
        { "regex with case", Replace { "[a-z]+", "_", true, true }, "abcDEF", no, "_DEF" },
        { "regex ignoring case", Replace { "[a-z]+", "_", true, false }, "abcDEF.txt", no, "_._" },
    };
    run(cases);
}

TEST(RenameRules, RegexEmptyMatchesAdvanceByWholeCharacters)
{
    // Case is left at its default here, so these expressions ignore it.
    auto regex = [](char const* find, char const* replace) { return Replace { find, replace, true }; };
    // An empty match right after a match is skipped; a multi-byte character is never split.
    EXPECT_EQ(apply(regex("x*", "-"), "abxd"), "-a-b-d-");
    // The characters take two, two, three and four bytes, yet there are just five empty matches:
    // one before each character and one at the end.
    EXPECT_EQ(apply(regex("x?", "|"), "äö€😀"), "|ä|ö|€|😀|");
    EXPECT_EQ(apply(regex("^", "> "), "name"), "> name");
    EXPECT_EQ(apply(regex("$", "!"), "name"), "name!");
    // Four word boundaries give four bars, and the space between the words is kept.
    EXPECT_EQ(apply(regex("\\b", "|"), "ab cd"), "|ab| |cd|");
    // A dot is one code point, not one byte.
    EXPECT_EQ(apply(regex(".", "x"), "日本"), "xx");
    EXPECT_EQ(apply(regex("(?i)Σ", "s"), "σς"), "ss");
    // A byte match that splits a character leaves U+FFFD, never a broken name.
    EXPECT_EQ(apply(regex("^\\C", ""), "é"), "\uFFFD");
}

TEST(RenameRules, Add)
{
    auto const no = IsFolder::No;
    // A dot that starts or ends the name does not begin an extension, so End then means the very
    // end. With several dots only the last one counts: "archive.tar.gz" is split before ".gz".
    Row const cases[] = {
        { "start keeps the extension together", Add { "new ", AddPosition::Start }, "a.txt", no, "new a.txt" },
        { "end before the extension", Add { "_old", AddPosition::End }, "report.pdf", no, "report_old.pdf" },
        { "end of a folder", Add { "_old", AddPosition::End }, "Photos", IsFolder::Yes, "Photos_old" },
        { "end of a folder with a dot", Add { "_old", AddPosition::End }, "Tools.app", IsFolder::Yes, "Tools.app_old" },
        { "end of a dot file", Add { "_old", AddPosition::End }, ".bashrc", no, ".bashrc_old" },
        { "end before the last extension", Add { "_old", AddPosition::End }, "archive.tar.gz", no, "archive.tar_old.gz" },
        { "trailing dot is no extension", Add { "_old", AddPosition::End }, "notes.", no, "notes._old" },
    };
    run(cases);
}

TEST(RenameRules, FormatNumbersInOrder)
{
    // The values after the pattern are start, step and pad width. The number is start + index *
    // step, so index 2 gives 1 + 2 * 1 = 3, and the file's extension is put back after the filled
    // pattern.
    Format rule { "{name} {n}", 1, 1, 0 };
    char const* names[] = { "a.txt", "b.txt", "c.txt" };
    char const* expected[] = { "a 1.txt", "b 2.txt", "c 3.txt" };
    for (std::uint64_t i = 0; i < 3; ++i)
        EXPECT_EQ(apply(rule, names[i], IsFolder::No, i), expected[i]);
    // For a folder "{name}" is the whole "x.y", and nothing is appended after the number.
    EXPECT_EQ(apply(rule, "x.y", IsFolder::Yes, 0), "x.y 1");
    // The extension stays even though the pattern does not mention the name.
    EXPECT_EQ(apply(Format { "Photo {n}" }, "beach.jpg"), "Photo 1.jpg");

    // The width counts the minus sign: index 3 gives 10 - 15 = -5, which is already two wide,
    // while index 1 gives 5 and is padded to "05".
    Format down { "{n}", 10, -5, 2 };
    char const* stems[] = { "10", "05", "00", "-5", "-10" };
    for (std::uint64_t i = 0; i < 5; ++i)
        EXPECT_EQ(apply(down, "f", IsFolder::No, i), stems[i]);
}

TEST(RenameRules, FormatSaturatesAndPads)
{
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    // The arguments are start, step and index. A sum past either bound stays on the bound and does
    // not wrap round to the other sign.
    EXPECT_EQ(format_number(highest, 1, 0), highest);
    EXPECT_EQ(format_number(highest, 1, 7), highest);
    EXPECT_EQ(format_number(lowest, -1, 3), lowest);
    EXPECT_EQ(format_number(0, highest, std::numeric_limits<std::uint64_t>::max()), highest);
    // The product saturates first, then the sum moves off the bound.
    EXPECT_EQ(format_number(-5, highest, 4), highest - 5);
    // 3 + 2 * -2 = -1: the step is signed although the index is not.
    EXPECT_EQ(format_number(3, -2, 2), -1);

    EXPECT_EQ(pad_number(7, 3), "007");
    // Zeros go between the sign and the digits, and the sign uses up one place of the width.
    EXPECT_EQ(pad_number(-7, 3), "-07");
    EXPECT_EQ(pad_number(1234, 3), "1234");
    EXPECT_EQ(pad_number(5, 0), "5");
    EXPECT_EQ(pad_number(-5, 1), "-5");
    // The lowest value is 20 characters long with its sign, so a width of 25 adds five zeros. Its
    // magnitude does not fit in an int64_t, so it cannot be padded by negating it first.
    EXPECT_EQ(pad_number(lowest, 25), "-00000" + std::to_string(lowest).substr(1));
    // The width is capped at 65535, so a huge one cannot ask for a string of that size.
    EXPECT_EQ(pad_number(1, std::numeric_limits<std::uint64_t>::max()).size(), 65535u);
}

TEST(RenameRules, FormatPlaceholdersInOrder)
{
    // Calls apply_rename_rule directly because apply() has no way to pass a modified time. The
    // index is 0, so "{n}" gives 1.
    auto format = [](char const* pattern, char const* name, char const* path, std::optional<std::int64_t> modified = { }) {
        return apply_rename_rule(Format { pattern }, nullptr, { name, 0, path, { IsFolder::No, modified } });
    };
    EXPECT_EQ(format("{parent}-{name}", "img.png", "/Volumes/Data/Trip/img.png"), "Trip-img.png");
    // A file directly under the root, or a path with no folder in it, has an empty parent. The
    // dash from the pattern remains.
    EXPECT_EQ(format("{parent}-{name}", "img.png", "/img.png"), "-img.png");
    EXPECT_EQ(format("{parent}-{name}", "img.png", "img.png"), "-img.png");
    // A stem holding a placeholder is filled by the later steps.
    EXPECT_EQ(format("{name}", "{n} {parent}.txt", "/x/Trip/{n} {parent}.txt"), "1 Trip.txt");
    // Unknown names, another letter case and a missing closing brace are left as plain text. The
    // extension still follows.
    EXPECT_EQ(format("{N} {x} {name", "a.txt", "/a.txt"), "{N} {x} {name.txt");
    // Without a modified time the date is empty, which leaves only the extension.
    EXPECT_EQ(format("{date}", "a.txt", "/a.txt"), ".txt");

    // Dates are made in local time, so the zone has to be fixed first. tzset makes the C library
    // read the variable again, and both are shared by the whole process.
    setenv("TZ", "UTC0", 1);
    tzset();
    EXPECT_EQ(format("{date} {name}", "a.txt", "/a.txt", 1709942400), "2024-03-09 a.txt");
    // A time far before 1970 is negative, and its year is still written with four digits.
    EXPECT_EQ(local_date(-62135596800), "0001-01-01");
    // The offset in a POSIX zone string counts westwards, so -14 is ahead of UTC.
    setenv("TZ", "<+14>-14", 1); // Fourteen hours ahead: the same instant is the next day.
    tzset();
    // The first value is midnight UTC on 9 March. Eleven hours later plus fourteen of offset is
    // 01:00 on the 10th.
    EXPECT_EQ(local_date(1709942400 + 11 * 3600), "2024-03-10");
    unsetenv("TZ");
    tzset();
}

TEST(RenameRules, CaseInScope)
{
    auto const no = IsFolder::No;
    // Without a scope the whole name is changed, folder or not: "a.b" becomes "A.B". With the
    // Extension scope the same folder is left alone, as it has no extension.
    Row const cases[] = {
        { "title with a digraph", rename::Case { LetterCase::Title }, "ǆungla", no, "Ǆungla" },
        { "upper of the stem", rename::Case { LetterCase::Upper, RenameScope::Name }, "straße.txt", no, "STRASSE.txt" },
        { "sentence of the stem", rename::Case { LetterCase::Sentence, RenameScope::Name }, "MY FILE.TXT", no, "My file.TXT" },
        { "lower of the extension", rename::Case { LetterCase::Lower, RenameScope::Extension }, "PHOTO.JPG", no, "PHOTO.jpg" },
        { "extension of a folder", rename::Case { LetterCase::Upper, RenameScope::Extension }, "a.b", IsFolder::Yes, "a.b" },
        { "whole", rename::Case { LetterCase::Upper }, "a.b", IsFolder::Yes, "A.B" },
    };
    run(cases);
}

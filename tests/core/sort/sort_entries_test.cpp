/*
 * Checks sort_entries for each key, both directions and folders first, and the texts used when a
 * sort specification is read. Small lists with written-out answers fix the rules: names break
 * ties, the direction turns key and tie-break together, and folders stay in front regardless. Two
 * large lists are then compared with std::stable_sort and a comparison written out in the test, so
 * that sorting in parts has to give the same sequence as one stable sort.
 */
#include "core/sort/sort_entries.h"

#include "core/sort/natural_order.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace korvel;

namespace {

// The defaults make a plain file of size 0 with no time and no extension. The extension is not
// derived from the name, so tests that sort by kind have to pass it.
Entry make(std::string name, EntryKind kind = EntryKind::File, std::uint64_t size = 0,
    std::optional<std::int64_t> modified = std::nullopt, std::string extension = {})
{
    Entry entry;
    entry.name = std::move(name);
    entry.kind = kind;
    entry.size = size;
    entry.modified = modified;
    entry.extension = std::move(extension);
    return entry;
}

// Takes the list by value, so a test can sort the same entries again under another specification.
std::vector<std::string> names_after(std::vector<Entry> entries, SortSpec spec)
{
    sort_entries(entries, spec);
    std::vector<std::string> names;
    for (auto const& entry : entries)
        names.push_back(entry.name);
    return names;
}

using Names = std::vector<std::string>;

}

TEST(SortEntries, FoldersFirstWhateverTheDirection)
{
    std::vector<Entry> entries {
        make("b.txt"), make("Beta", EntryKind::Dir), make("a.app", EntryKind::Package),
        make("alpha", EntryKind::Dir), make("c"),
    };
    // The specification reads key, descending, folders first. A package is no folder here: "a.app"
    // is sorted among the files.
    EXPECT_EQ(names_after(entries, { SortKey::Name, false, true }), (Names { "alpha", "Beta", "a.app", "b.txt", "c" }));
    // Descending turns the order inside each group, but the folders do not move behind the files.
    EXPECT_EQ(names_after(entries, { SortKey::Name, true, true }), (Names { "Beta", "alpha", "c", "b.txt", "a.app" }));
    EXPECT_EQ(names_after(entries, { SortKey::Name, false, false }), (Names { "a.app", "alpha", "b.txt", "Beta", "c" }));
}

TEST(SortEntries, ModifiedPutsMissingTimesFirstAscending)
{
    std::vector<Entry> entries {
        make("late", EntryKind::File, 0, 5), make("none", EntryKind::File, 0, std::nullopt),
        make("early", EntryKind::File, 0, -10),
    };
    // A missing time is below every real one, even -10, so it is not treated as 0.
    EXPECT_EQ(names_after(entries, { SortKey::Modified, false, false }), (Names { "none", "early", "late" }));
    EXPECT_EQ(names_after(entries, { SortKey::Modified, true, false }), (Names { "late", "early", "none" }));
}

TEST(SortEntries, SizeThenNamesAsTieBreak)
{
    // UINT64_MAX shows that sizes are compared without a sign. Read as a signed number it would be
    // -1 and come before "small".
    std::vector<Entry> entries {
        make("b", EntryKind::File, 10), make("a", EntryKind::File, 10), make("big", EntryKind::File, UINT64_MAX),
        make("small", EntryKind::File, 1),
    };
    EXPECT_EQ(names_after(entries, { SortKey::Size, false, false }), (Names { "small", "a", "b", "big" }));
    // Descending reverses the tie-break with the key.
    EXPECT_EQ(names_after(entries, { SortKey::Size, true, false }), (Names { "big", "b", "a", "small" }));
}

TEST(SortEntries, KindSortsByExtensionThenName)
{
    // "folder" and "README" have no extension, and the empty one comes first. Extensions are
    // compared in natural order, so "file9" is before "file10".
    std::vector<Entry> entries {
        make("z.txt", EntryKind::File, 0, {}, "txt"), make("folder", EntryKind::Dir), make("README"),
        make("a.txt", EntryKind::File, 0, {}, "txt"), make("b.gz", EntryKind::File, 0, {}, "gz"),
        make("a.file10", EntryKind::File, 0, {}, "file10"), make("a.file9", EntryKind::File, 0, {}, "file9"),
    };
    EXPECT_EQ(names_after(entries, { SortKey::Kind, false, false }),
        (Names { "folder", "README", "a.file9", "a.file10", "b.gz", "a.txt", "z.txt" }));
}

TEST(SortEntries, IsStableForEqualEntries)
{
    // The two entries differ only in path, which plays no part in the order.
    auto first = make("same", EntryKind::File, 1);
    first.path = "/first";
    auto second = make("same", EntryKind::File, 1);
    second.path = "/second";
    std::vector<Entry> entries { first, second };
    // Descending must not be made by reversing an ascending result, as that would put "/second" in
    // front.
    for (bool descending : { false, true }) {
        auto sorted = entries;
        sort_entries(sorted, { SortKey::Size, descending, false });
        EXPECT_EQ(sorted[0].path, "/first");
    }
}

TEST(SortSpecRules, KeyNamesAndRefusalTexts)
{
    EXPECT_EQ(read_sort_key("name"), SortKey::Name);
    EXPECT_EQ(read_sort_key("size"), SortKey::Size);
    EXPECT_EQ(read_sort_key("modified"), SortKey::Modified);
    EXPECT_EQ(read_sort_key("kind"), SortKey::Kind);
    // Key names are matched with case, and an empty name is no key.
    EXPECT_EQ(read_sort_key("Name"), std::nullopt);
    EXPECT_EQ(read_sort_key(""), std::nullopt);
    // Each name written out must be read back as the same key, so the two functions have to be
    // changed together.
    for (auto key : { SortKey::Name, SortKey::Size, SortKey::Modified, SortKey::Kind })
        EXPECT_EQ(read_sort_key(sort_key_name(key)), key);
    EXPECT_EQ(unknown_sort_key_text("date"), "unknown variant `date`, expected one of `name`, `size`, `modified`, `kind`");
    // Index 2 is the third field. The text uses its outside spelling, "foldersFirst", not the
    // member's name.
    EXPECT_EQ(missing_sort_field_text(sort_spec_fields[2]), "missing field `foldersFirst`");
    EXPECT_EQ(sort_spec_length_text(2), "invalid length 2, expected struct SortSpec with 3 elements");
}

TEST(SortEntries, LargeListsSortLikeASingleStableSort)
{
    // Large enough to be sorted in parts on several threads and merged.
    std::vector<Entry> entries;
    // The remainders make ties on purpose. Name and size repeat together after 997 * 13 = 12961
    // entries, so index 0 and index 12961 are both "n0" with size 0.
    for (int index = 0; index < 20'000; ++index) {
        auto entry = make("n" + std::to_string(index % 997), index % 5 == 0 ? EntryKind::Dir : EntryKind::File,
            static_cast<std::uint64_t>(index % 13));
        // The number records the original position, which tells entries of the same name and size
        // apart.
        entry.path = std::to_string(index);
        entries.push_back(std::move(entry));
    }
    for (auto spec : { SortSpec { SortKey::Name, false, true }, SortSpec { SortKey::Size, true, false } }) {
        auto expected = entries;
        std::stable_sort(expected.begin(), expected.end(), [&](Entry const& x, Entry const& y) {
            // Decided before the direction is applied, so descending never affects it.
            if (spec.folders_first && (x.kind == EntryKind::Dir) != (y.kind == EntryKind::Dir))
                return x.kind == EntryKind::Dir;
            auto order = spec.key == SortKey::Size ? x.size <=> y.size : std::strong_ordering::equal;
            // Every name is "n" and a number without leading zeros, so the shorter one is the
            // smaller number: "n9" is before "n10". Length and then bytes thus give natural order
            // without calling natural_cmp.
            if (order == 0)
                order = x.name.size() == y.name.size() ? x.name <=> y.name : x.name.size() <=> y.name.size();
            return spec.descending ? order > 0 : order < 0;
        });
        auto sorted = entries;
        sort_entries(sorted, spec);
        ASSERT_EQ(sorted, expected);
    }
}

TEST(SortEntries, AgreesWithAPlainSortOnAwkwardNames)
{
    // Names with digit runs, leading zeros, case pairs, characters without a flat key ("İ"),
    // bytes that are no UTF-8 and repeats; sizes and times with ties. Enough entries for the
    // keys to be made and the lists sorted on several threads.
    static constexpr char const* pieces[] = { "a", "A", "b", "0", "1", "9", "00", "10", "0007", ".", " ", "é", "É",
        "ß", "İ", "\xff", "Σ", "ς", "_", "-", "12345678901234567890123456789" };
    // A fixed seed gives the same names on each run.
    std::mt19937 random(7);
    // Zero pieces are allowed, so empty names occur as well.
    std::uniform_int_distribution<std::size_t> length(0, 5);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    std::vector<Entry> entries;
    for (int index = 0; index < 20'000; ++index) {
        std::string name;
        for (auto count = length(random); count > 0; --count)
            name += pieces[piece(random)];
        // The remainders 7, 5, 11 and 9 keep kind, size and time from repeating in step. Times run
        // from -4 to 4, and every eleventh entry has none.
        auto entry = make(name, index % 7 == 0 ? EntryKind::Dir : EntryKind::File, static_cast<std::uint64_t>(index % 5),
            index % 11 == 0 ? std::nullopt : std::optional<std::int64_t>((index % 9) - 4), pieces[index % std::size(pieces)]);
        entry.path = std::to_string(index);
        entries.push_back(std::move(entry));
    }
    SortSpec const specs[] = { { SortKey::Name, false, true }, { SortKey::Name, true, false },
        { SortKey::Size, true, true }, { SortKey::Modified, false, false }, { SortKey::Modified, true, true },
        { SortKey::Kind, false, true } };
    for (auto const& spec : specs) {
        SCOPED_TRACE(std::string(sort_key_name(spec.key)) + (spec.descending ? " descending" : "")
            + (spec.folders_first ? " folders first" : ""));
        auto expected = entries;
        // Compares the texts themselves with natural_cmp, so it serves as the reference for an
        // order reached through prepared keys.
        std::stable_sort(expected.begin(), expected.end(), [&](Entry const& x, Entry const& y) {
            if (spec.folders_first && (x.kind == EntryKind::Dir) != (y.kind == EntryKind::Dir))
                return x.kind == EntryKind::Dir;
            // Stays equal for SortKey::Name, so that key is decided by the name comparison below.
            auto order = std::strong_ordering::equal;
            if (spec.key == SortKey::Size)
                order = x.size <=> y.size;
            // Comparing optionals puts an empty one below any value, which is the rule for missing
            // times.
            if (spec.key == SortKey::Modified)
                order = x.modified <=> y.modified;
            if (spec.key == SortKey::Kind)
                order = natural_cmp(x.extension, y.extension);
            if (order == 0)
                order = natural_cmp(x.name, y.name);
            // Applied after the tie-break, so descending turns the names of equal keys too.
            // Entries equal in both give false either way and keep their order.
            return spec.descending ? order > 0 : order < 0;
        });
        auto sorted = entries;
        sort_entries(sorted, spec);
        ASSERT_EQ(sorted, expected);
    }
}

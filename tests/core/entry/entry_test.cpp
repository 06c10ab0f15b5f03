/*
 * Checks how a file's metadata becomes an Entry: its kind, extension, size, times, and hidden and
 * read-only marks. The tests of pure functions come first and pass made-up names, times and
 * Metadata, so each rule can be tried without a disk. The EntryOnDisk tests then go through
 * Entry::from_path on real files, where links, path spelling and read errors come into play. Times
 * are in milliseconds since the epoch, and one that cannot be represented is left without a value.
 */
#include "core/entry/entry.h"
#include "core/entry/entry_time.h"
#include "core/entry/extension.h"
#include "core/entry/file_flags.h"
#include "core/entry/metadata.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

using namespace korvel;

namespace {

// ASSERT macros need a function that returns void, so a failed read is recorded with EXPECT and an
// empty Entry is returned. The test goes on, and its later checks may fail as well.
Entry entry_of(std::string const& path)
{
    auto entry = Entry::from_path(path);
    EXPECT_FALSE(entry.is_error()) << (entry.is_error() ? entry.error().message() : "");
    return entry.is_error() ? Entry {} : entry.release_value();
}

// Sets the access and modification times alike. Pass AT_SYMLINK_NOFOLLOW in flags to change a link
// itself instead of its target.
void set_mtime(std::string const& path, std::int64_t seconds, long nanoseconds, int flags = 0)
{
    struct timespec times[2] = { { seconds, nanoseconds }, { seconds, nanoseconds } };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, flags), 0) << std::strerror(errno);
}

}

TEST(EntryTime, RoundsTowardZeroAndRefusesWhatDoesNotFit)
{
    struct Case {
        char const* label;
        std::int64_t seconds;
        std::int64_t nanoseconds;
        std::optional<std::int64_t> expected;
    };
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // The time is seconds plus nanoseconds, so -2 s and 500'000'000 ns make -1.5 s, or -1500 ms.
    // Rounding goes toward zero: -1 s and 999'500'000 ns make -0.5 ms, which becomes 0. Negative
    // nanoseconds are taken with zero or negative seconds but refused with positive ones. The
    // largest 64-bit value ends in 807, so max / 1000 seconds and 807 ms give exactly max.
    Case const cases[] = {
        { "epoch", 0, 0, 0 },
        { "after, remainder dropped", 1, 999'999'999, 1999 },
        { "1.5 s before", -2, 500'000'000, -1500 },
        { "half a millisecond before", -1, 999'500'000, 0 },
        { "whole seconds before", -3, 0, -3000 },
        { "negative nanoseconds normalised", 0, -500'000'000, -500 },
        { "negative nanoseconds before", -1, -1, -1000 },
        { "negative nanoseconds after the epoch", 1, -1, std::nullopt },
        { "nanoseconds too large", 0, 1'000'000'000, std::nullopt },
        { "nanoseconds too small", 0, -1'000'000'000, std::nullopt },
        { "overflow after", max / 1000 + 1, 0, std::nullopt },
        { "overflow before", min / 1000 - 1, 0, std::nullopt },
        { "lowest seconds", min, 0, std::nullopt },
        { "lowest seconds, negative nanoseconds", min, -1, std::nullopt },
        { "largest that fits", max / 1000, 807'000'000, max },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(milliseconds_since_epoch({ c.seconds, c.nanoseconds }), c.expected);
    }
}

TEST(EntryExtension, LastDotLowerCasedFully)
{
    struct Case {
        char const* name;
        char const* extension;
    };
    // The text after the last dot counts, so "archive.tar.gz" gives "gz". A dot that begins or
    // ends the name yields no extension.
    Case const cases[] = {
        { "archive.tar.gz", "gz" }, { ".bashrc", "" }, { "README", "" }, { "ends.", "" },
        { "Photo.JPG", "jpg" }, { "a.ÉTÉ", "été" },
        // Full lower-casing in the root locale: İ becomes i with a combining dot, not a Turkish i.
        { "x.İ", "i\xCC\x87" }, { "x.ΣΑ", "σα" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extension_of(c.name), c.extension);
    }
}

TEST(EntryFromMetadata, KindsExtensionsAndPackages)
{
    struct Case {
        char const* name;
        FileType type;
        EntryKind kind;
        char const* extension;
    };
    // A directory becomes a Package by its extension, whatever the case of its letters. Other
    // directories get an empty extension even when the name has a dot, as "notes.txt" does. A
    // regular file named "Tool.app" stays a File.
    Case const cases[] = {
        { "Mail.app", FileType::Directory, EntryKind::Package, "app" },
        { "Mail.App", FileType::Directory, EntryKind::Package, "app" },
        { "X.prefpane", FileType::Directory, EntryKind::Package, "prefpane" },
        { "notes.txt", FileType::Directory, EntryKind::Dir, "" },
        { "Tool.app", FileType::Regular, EntryKind::File, "app" },
        { "pipe.fifo", FileType::Other, EntryKind::Other, "fifo" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is given a size of 10, though just the File kind may keep it; the others must
        // report 0.
        Metadata own { .type = c.type, .mode = 0644, .size = 10 };
        auto entry = Entry::from_metadata(std::string("/x/") + c.name, c.name, own);
        EXPECT_EQ(entry.kind, c.kind);
        EXPECT_EQ(entry.extension, c.extension);
        EXPECT_EQ(entry.size, c.kind == EntryKind::File ? 10u : 0u);
    }
}

TEST(EntryFromMetadata, HiddenByDotOrByOwnFlagOnly)
{
    Metadata plain { .type = FileType::Regular, .mode = 0644 };
    Metadata flagged = plain;
    // The name "flagged" has no leading dot, so the flag alone must make the entry hidden.
    flagged.flags = hidden_file_flag;
    EXPECT_TRUE(Entry::from_metadata("/x/.bashrc", ".bashrc", plain).hidden);
    EXPECT_FALSE(Entry::from_metadata("/x/seen", "seen", plain).hidden);
    EXPECT_TRUE(Entry::from_metadata("/x/flagged", "flagged", flagged).hidden);
}

TEST(EntryFromMetadata, ReadonlyWhenNoWriteBit)
{
    // The mode bits decide, not whether this process could write the file. A write bit for the
    // owner (0200) or for others (0002) is enough to make it not read-only.
    EXPECT_TRUE(Entry::from_metadata("/x/a", "a", { .type = FileType::Regular, .mode = 0444 }).readonly);
    EXPECT_FALSE(Entry::from_metadata("/x/a", "a", { .type = FileType::Regular, .mode = 0200 }).readonly);
    EXPECT_FALSE(Entry::from_metadata("/x/a", "a", { .type = FileType::Regular, .mode = 0002 }).readonly);
}

TEST(EntryFromMetadata, TimesAndInvalidPathBytes)
{
    Metadata own { .type = FileType::Regular, .mode = 0644 };
    own.modified = FileTime { -2, 500'000'000 };
    // Two billion nanoseconds are out of range, so the creation time is dropped while the rest of
    // the entry is still built.
    own.created = FileTime { 0, 2'000'000'000 };
    // The byte \xff is not valid UTF-8. In the entry's path it is replaced by U+FFFD, whose UTF-8
    // form is EF BF BD; the name passed in already has that form.
    auto entry = Entry::from_metadata("/x/\xff", "\xEF\xBF\xBD", own);
    EXPECT_EQ(entry.modified, -1500);
    EXPECT_EQ(entry.created, std::nullopt);
    EXPECT_EQ(entry.path, "/x/\xEF\xBF\xBD");
}

class EntryOnDisk : public ::testing::Test {
protected:
    test::TempDir temp;
};

TEST_F(EntryOnDisk, LinksTakeTheirTargetsFields)
{
    temp.make_dir("folder");
    temp.write_file("ten", "0123456789");
    ASSERT_EQ(::chmod((temp / "ten").c_str(), 0444), 0);
    set_mtime(temp / "ten", 1'000, 0);
    ASSERT_EQ(::symlink("folder", (temp / "to-folder").c_str()), 0);
    ASSERT_EQ(::symlink("ten", (temp / "to-ten").c_str()), 0);
    ASSERT_EQ(::symlink("missing", (temp / "broken.txt").c_str()), 0);
    // Without the no-follow flag the call would go to the missing target and fail.
    set_mtime(temp / "broken.txt", 2'000, 0, AT_SYMLINK_NOFOLLOW);

    auto folder = entry_of(temp / "to-folder");
    EXPECT_EQ(folder.kind, EntryKind::Dir);
    EXPECT_TRUE(folder.symlink);
    EXPECT_EQ(folder.size, 0u);

    // Size, time and read-only mark come from "ten", not from the link: 1'000 seconds become
    // 1'000'000 ms.
    auto file = entry_of(temp / "to-ten");
    EXPECT_EQ(file.kind, EntryKind::File);
    EXPECT_TRUE(file.symlink);
    EXPECT_EQ(file.size, 10u);
    EXPECT_EQ(file.modified, 1'000'000);
    EXPECT_TRUE(file.readonly);

    // With no target to read, the link's own time is used and the kind is Other. The size is 0,
    // although the link's text "missing" is 7 bytes long. The extension still comes from the
    // link's name.
    auto broken = entry_of(temp / "broken.txt");
    EXPECT_EQ(broken.kind, EntryKind::Other);
    EXPECT_TRUE(broken.symlink);
    EXPECT_EQ(broken.size, 0u);
    EXPECT_EQ(broken.modified, 2'000'000);
    EXPECT_EQ(broken.extension, "txt");
}

namespace {

// Stands in for the real source of file flags, so the test does not depend on the file system
// keeping any. It goes by the path's ending and ignores the first argument.
std::uint32_t flag_names_ending_in_secret(int, char const* path)
{
    std::string_view name(path);
    return name.ends_with("secret") ? hidden_file_flag : 0;
}

}

TEST_F(EntryOnDisk, TargetsFlagsDoNotCount)
{
    temp.write_file("secret", "");
    ASSERT_EQ(::symlink("secret", (temp / "link").c_str()), 0);
    // The source stays in force for later reads until replaced, so the previous one is put back as
    // soon as both entries are read, before any expectation is checked.
    auto previous = set_file_flags_source(flag_names_ending_in_secret);
    auto flagged = entry_of(temp / "secret");
    auto link = entry_of(temp / "link");
    set_file_flags_source(previous);
    EXPECT_TRUE(flagged.hidden);
    // The link's target carries the flag, but its own path does not end in "secret", so the link
    // must stay visible.
    EXPECT_FALSE(link.hidden);
}

TEST_F(EntryOnDisk, NamesFromThePath)
{
    temp.make_dir("Docs");
    EXPECT_EQ(entry_of("/").name, "/");
    EXPECT_EQ(entry_of("/").kind, EntryKind::Dir);
    EXPECT_EQ(entry_of(temp / "Docs/").name, "Docs");
    EXPECT_EQ(entry_of(temp / "Docs/.").name, "Docs");
    // A path ending in ".." is not resolved to find a name; the whole path serves as the name
    // instead.
    EXPECT_EQ(entry_of(temp / "Docs/..").name, temp / "Docs/..");
    // The name loses the trailing slash, but the path is kept as it was given.
    EXPECT_EQ(entry_of(temp / "Docs/").path, temp / "Docs/");
}

TEST_F(EntryOnDisk, FailsWithTheReadsError)
{
    auto missing = Entry::from_path(temp / "missing");
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
    EXPECT_EQ(missing.error().path(), temp / "missing");

    temp.write_file("file", "");
    auto through_file = Entry::from_path(temp / "file/x");
    ASSERT_TRUE(through_file.is_error());
    EXPECT_EQ(through_file.error().kind(), ErrorKind::NotADirectory);

    // The length 7 is passed so that the string keeps its embedded NUL and what follows. A C call
    // would stop at the NUL and read "/tmp", so an error is expected instead of an entry for the
    // wrong path.
    auto with_nul = Entry::from_path(std::string("/tmp\0/x", 7));
    ASSERT_TRUE(with_nul.is_error());
    EXPECT_EQ(with_nul.error().kind(), ErrorKind::Io);
}

TEST_F(EntryOnDisk, BirthTimeWhereTheFileSystemKeepsOne)
{
    temp.write_file("new", "");
    // The raw metadata tells whether this file system gives a birth time, and the entry is then
    // held to the same answer.
    auto metadata = read_metadata(temp / "new", FollowLinks::No);
    ASSERT_FALSE(metadata.is_error());
    auto entry = entry_of(temp / "new");
    // tmpfs and ext4 report it, some older file systems do not: then it is null, never 0.
    if (metadata.value().created)
        EXPECT_TRUE(entry.created.has_value());
    else
        EXPECT_EQ(entry.created, std::nullopt);
    EXPECT_TRUE(entry.modified.has_value());
}

TEST_F(EntryOnDisk, TimeBeforeTheEpochOnDisk)
{
    temp.write_file("old", "");
    // The same -1.5 s as in the table of times above, this time written to a file and read back
    // through the file system.
    set_mtime(temp / "old", -2, 500'000'000);
    EXPECT_EQ(entry_of(temp / "old").modified, -1500);
}

/*
 * Calls compress_blocking on small trees in temporary folders, then opens the ZIP it reports with
 * libarchive and compares names, contents and link targets with what was put in. Successful runs
 * also pin the archive's name, including the number it takes when the plain name is in use. The
 * refused and failing runs check the message, or that the folder stays empty.
 */
#include "app/native/compress.h"
#include "tests/support/temp_dir.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>

namespace korvel::native {
namespace {

using test::TempDir;

// Every entry of a ZIP archive: its name and, for files, its content; links as "-> target".
std::map<std::string, std::string> read_archive(std::string const& path)
{
    // Keyed by name, so two entries of the same name would collapse into the later one.
    std::map<std::string, std::string> entries;
    std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(reader.get());
    EXPECT_EQ(archive_read_open_filename(reader.get(), path.c_str(), 16384), ARCHIVE_OK);
    archive_entry* entry = nullptr;
    // Any status but ARCHIVE_OK ends the loop, an error as well as the end of the archive, so a
    // damaged archive shows as missing entries in the caller's checks.
    while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
        std::string name = archive_entry_pathname(entry);
        std::string content;
        if (archive_entry_filetype(entry) == AE_IFLNK) {
            content = std::string("-> ") + archive_entry_symlink(entry);
        } else {
            char buffer[4096];
            la_ssize_t got;
            // Zero ends the entry and a negative value is a failure; a folder has no data and
            // keeps an empty string.
            while ((got = archive_read_data(reader.get(), buffer, sizeof buffer)) > 0)
                content.append(buffer, static_cast<std::size_t>(got));
        }
        entries[name] = content;
    }
    return entries;
}

TEST(Compress, OneFolderAndThenANumberedArchive)
{
    TempDir dir;
    dir.make_dir("Photos/inner");
    dir.write_file("Photos/inner/-a.jpg", "jpeg");
    ASSERT_EQ(::symlink("inner/-a.jpg", (dir / "Photos/link").c_str()), 0);

    auto first = compress_blocking({ dir / "Photos" });
    ASSERT_OK(first);
    EXPECT_EQ(first.value(), dir / "Photos.zip");
    auto entries = read_archive(first.value());
    EXPECT_EQ(entries["Photos/inner/-a.jpg"], "jpeg");
    EXPECT_EQ(entries["Photos/link"], "-> inner/-a.jpg");
    EXPECT_TRUE(entries.contains("Photos/") || entries.contains("Photos"));

    auto second = compress_blocking({ dir / "Photos" });
    ASSERT_OK(second);
    EXPECT_EQ(second.value(), dir / "Photos 2.zip");

    // Only the two archives and the folder: no temporary file stays.
    std::size_t count = 0;
    for ([[maybe_unused]] auto const& item : std::filesystem::directory_iterator(dir.path()))
        ++count;
    EXPECT_EQ(count, 3u);
}

TEST(Compress, SeveralItemsGoIntoArchiveZip)
{
    TempDir dir;
    dir.write_file("-rf", "dash");
    dir.write_file("--help.txt", "x");
    // A check that follows links would call this name free, since the target does not exist.
    ASSERT_EQ(::symlink("missing", (dir / "Archive.zip").c_str()), 0); // a broken link is taken

    auto made = compress_blocking({ dir / "-rf", dir / "--help.txt" });
    ASSERT_OK(made);
    EXPECT_EQ(made.value(), dir / "Archive 2.zip");
    auto entries = read_archive(made.value());
    // Counted before the lookups below, because operator[] adds a missing name with empty content.
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries["-rf"], "dash");
    EXPECT_EQ(entries["--help.txt"], "x");
}

TEST(Compress, RefusesItemsThatCannotGoTogether)
{
    TempDir dir;
    dir.make_dir("a");
    dir.make_dir("b");
    struct Case {
        std::vector<std::string> paths;
        char const* message;
    };
    // The last case breaks two rules at once, a root folder and different parents, and expects the
    // message about the folder.
    std::vector<Case> cases {
        { { }, "Nothing to compress" },
        { { "/" }, "Can\u2019t compress a root folder" },
        { { dir / "a/x", dir / "b/y" }, "Items to compress must be in the same folder" },
        { { dir / "a", "/" }, "Items to compress must be in the same folder" },
    };
    for (auto const& c : cases) {
        auto made = compress_blocking(c.paths);
        ASSERT_TRUE(made.is_error());
        EXPECT_EQ(made.error().message(), c.message);
    }
}

TEST(Compress, AFailedArchiveLeavesNothingBehind)
{
    TempDir dir;
    dir.make_dir("d");
    // Both items name the same parent, so what makes this call fail is that neither exists.
    auto made = compress_blocking({ dir / "d/gone", dir / "d/also-gone" });
    ASSERT_TRUE(made.is_error());
    EXPECT_TRUE(std::filesystem::is_empty(dir / "d"));
}

}
}

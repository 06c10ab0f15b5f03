/*
 * Checks how a taken name is split into stem, extension and next number, and how a free name is
 * then found on disk. The first test is a table that needs no files: each name goes through
 * numbered_names, and the parts go back through numbered_name with their first number. The second
 * makes entries in a temporary folder and expects a name that none of them has.
 */
#include "core/ops/numbered_names.h"

#include "core/util/fd.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

namespace korvel::ops {
namespace {

TEST(NumberedNames, SplitsNamesAndContinuesTheirCount)
{
    struct Case {
        char const* name;
        ItemIsFolder folder;
        char const* stem;
        char const* extension;
        std::uint32_t first;
        char const* candidate;
    };
    auto const file = ItemIsFolder::No;
    auto const folder = ItemIsFolder::Yes;
    // A trailing number after a space counts as one at 2, 007 or 999, but 1 and 1000 stay in the
    // stem, and so does a number with nothing before its space. A folder has no extension, so
    // "photos 2.old" keeps its 2 inside the stem.
    Case const cases[] = {
        { "report.txt", file, "report", ".txt", 2, "report 2.txt" },
        { "report 2.txt", file, "report", ".txt", 3, "report 3.txt" },
        { "report 999.txt", file, "report", ".txt", 1000, "report 1000.txt" },
        { "report 1000.txt", file, "report 1000", ".txt", 2, "report 1000 2.txt" },
        { "report 1.txt", file, "report 1", ".txt", 2, "report 1 2.txt" },
        { "report 007.txt", file, "report", ".txt", 8, "report 8.txt" },
        { "a +5", file, "a", "", 6, "a 6" },
        { "a -5", file, "a -5", "", 2, "a -5 2" },
        { "a +", file, "a +", "", 2, "a + 2" },
        { ".bashrc", file, ".bashrc", "", 2, ".bashrc 2" },
        { "archive.tar.gz", file, "archive.tar", ".gz", 2, "archive.tar 2.gz" },
        { "notes.", file, "notes", ".", 2, "notes 2." },
        { "photos 2.old", file, "photos", ".old", 3, "photos 3.old" },
        { "photos 2.old", folder, "photos 2.old", "", 2, "photos 2.old 2" },
        { "New Folder 3", folder, "New Folder", "", 4, "New Folder 4" },
        { "a 4294967296", file, "a 4294967296", "", 2, "a 4294967296 2" },
        { " 5", file, " 5", "", 2, " 5 2" },
        { "trail ", file, "trail ", "", 2, "trail  2" },
        { "", file, "", "", 2, " 2" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.folder == folder ? " (folder)" : ""));
        auto parts = numbered_names(c.name, c.folder);
        EXPECT_EQ(parts.stem, c.stem);
        EXPECT_EQ(parts.extension, c.extension);
        EXPECT_EQ(parts.first_number, c.first);
        EXPECT_EQ(numbered_name(parts, parts.first_number), c.candidate);
    }
}

TEST(UniqueName, PassesOverTakenNamesAndDanglingLinks)
{
    test::TempDir dir;
    dir.write_file("report.txt", "a");
    dir.write_file("report 2.txt", "b");
    EXPECT_EQ(unique_name(dir / "report.txt", ItemIsFolder::No), dir / "report 3.txt");

    // The link's target does not exist, so a check that followed links would take "link 2" for
    // free.
    ASSERT_EQ(::symlink("nowhere", (dir / "link 2").c_str()), 0);
    EXPECT_EQ(unique_name(dir / "link", ItemIsFolder::No), dir / "link 3");

    dir.make_dir("New Folder");
    EXPECT_EQ(unique_name(dir / "New Folder", ItemIsFolder::Yes), dir / "New Folder 2");
    // The result is numbered though the test makes no "bare.txt", and it gets no folder in front.
    EXPECT_EQ(unique_name("bare.txt", ItemIsFolder::No), "bare 2.txt");

    // Bytes that are not UTF-8 stay as they are.
    dir.write_file("odd\xFE.txt", "c");
    EXPECT_EQ(unique_name(dir / "odd\xFE.txt", ItemIsFolder::No), dir / "odd\xFE 2.txt");
    Fd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // By descriptor the answer is the bare name, not a path.
    EXPECT_EQ(unique_name_in(folder.get(), "odd\xFE.txt", ItemIsFolder::No), "odd\xFE 2.txt");
}

}
}

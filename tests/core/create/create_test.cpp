/*
 * Checks the create functions on real temporary folders: new files with or without a template,
 * numbered symbolic links, folder sizes, and the list of templates in the home folder. Most tests
 * lay out a small tree, make one call, then look at both the result and what is on disk
 * afterwards, since a failed call must not leave a half-made file behind. Links are examined with
 * lstat and readlink, so that a broken link or the exact text of a link can be seen.
 */
#include "core/create/create_file.h"
#include "core/create/create_links.h"
#include "core/create/folder_size.h"
#include "core/create/templates.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

namespace korvel::test {
namespace {

// Uses lstat, so a link whose target is missing still counts as present. Any failure of the call
// reads as absent.
bool exists_no_follow(std::string const& path)
{
    struct stat info { };
    return ::lstat(path.c_str(), &info) == 0;
}

// readlink writes no terminating NUL, so the text is built from the returned length. A path that
// is no link, or is missing, gives an empty string.
std::string link_text(std::string const& path)
{
    char buffer[PATH_MAX];
    auto size = ::readlink(path.c_str(), buffer, sizeof buffer);
    return size < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(size));
}

TEST(CreateFile, RefusesBadNamesAndTakenNames)
{
    TempDir dir;
    for (std::string name : { "..", "", "a/b" }) {
        auto made = create::create_file(dir.path(), name, std::nullopt);
        ASSERT_TRUE(made.is_error()) << name;
        EXPECT_TRUE(made.error().is(ErrorKind::InvalidName)) << name;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // The link's target does not exist, so a check that followed it would find the name free. The
    // name must still be refused, and the link left as it was.
    ASSERT_EQ(::symlink("/nowhere/at/all", (dir / "broken").c_str()), 0);
    auto taken = create::create_file(dir.path(), "broken", std::nullopt);
    ASSERT_TRUE(taken.is_error());
    EXPECT_TRUE(taken.error().is(ErrorKind::AlreadyExists));
    EXPECT_EQ(link_text(dir / "broken"), "/nowhere/at/all");

    auto missing = create::create_file(dir / "no-such", "a", std::nullopt);
    ASSERT_TRUE(missing.is_error());
    EXPECT_TRUE(missing.error().is(ErrorKind::NotFound));
}

TEST(CreateFile, CopiesTemplatesAndLeavesNothingOnFailure)
{
    TempDir dir;
    // A running alphabet instead of one repeated letter, so that a block put in the wrong place
    // shows: 4096 % 26 is 14, so the text at offset 4096 begins with 'o', not 'a'.
    std::string big(20000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    dir.write_file("big.tmpl", big);
    dir.write_file("empty.tmpl", "");

    auto plain = create::create_file(dir.path(), "plain.txt", std::nullopt);
    ASSERT_OK(plain);
    EXPECT_EQ(plain.value().name, "plain.txt");
    EXPECT_EQ(read_file(dir / "plain.txt"), "");

    ASSERT_OK(create::create_file(dir.path(), "big.txt", dir / "big.tmpl"));
    EXPECT_EQ(read_file(dir / "big.txt"), big);
    ASSERT_OK(create::create_file(dir.path(), "empty.txt", dir / "empty.tmpl"));
    EXPECT_EQ(read_file(dir / "empty.txt"), "");

    // The error has to name the template that was not found, and the new file must not be left
    // behind empty.
    auto gone = create::create_file(dir.path(), "new.txt", dir / "deleted.tmpl");
    ASSERT_TRUE(gone.is_error());
    EXPECT_TRUE(gone.error().is(ErrorKind::NotFound));
    EXPECT_NE(gone.error().message().find("deleted.tmpl"), std::string::npos);
    EXPECT_FALSE(exists_no_follow(dir / "new.txt"));
}

TEST(CreateFile, NeverBlocksOnATemplateThatIsAFifo)
{
    TempDir dir;
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // plain open would hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    auto made = create::create_file(dir.path(), "new.txt", dir / "pipe");
    ASSERT_TRUE(made.is_error());
    EXPECT_FALSE(exists_no_follow(dir / "new.txt"));
}

TEST(CreateLinks, NumbersTakenNamesAndKeepsTheGivenText)
{
    TempDir dir;
    dir.make_dir("src");
    dir.make_dir("src/folder");
    dir.write_file("src/note.txt", "x");
    dir.make_dir("dest");
    dir.write_file("dest/note.txt", "taken");
    dir.make_dir("dest/folder");

    // The trailing slash is dropped when the link's name is worked out, giving "folder 2", but
    // stays in the link's text. For a file the number goes before the extension: "note 2.txt".
    auto links = create::create_links({ dir / "src/note.txt", dir / "src/folder/" }, dir / "dest");
    ASSERT_OK(links);
    ASSERT_EQ(links.value().size(), 2u);
    EXPECT_EQ(links.value()[0], dir / "dest/note 2.txt");
    EXPECT_EQ(links.value()[1], dir / "dest/folder 2");
    EXPECT_EQ(link_text(dir / "dest/note 2.txt"), dir / "src/note.txt");
    EXPECT_EQ(link_text(dir / "dest/folder 2"), dir / "src/folder/");

    // A relative source is stored as given, not made absolute, so it is resolved from the folder
    // that holds the link.
    auto relative = create::create_links({ "../src/note.txt" }, dir / "dest");
    ASSERT_OK(relative);
    EXPECT_EQ(link_text(relative.value()[0]), "../src/note.txt");
}

TEST(CreateLinks, ManyCopiesOfOneSourceTakeEachFreeNumberOnce)
{
    // One source linked several times into a folder where some names are taken. With "a" and "a 3"
    // taken, three copies become "a 2", "a 4" and "a 5". A name that already ends in a number
    // counts on from it: "r 7.txt" goes to 8, skips the taken 9 and goes to 10. The byte \xFF is
    // not valid UTF-8 and must come through unchanged.
    struct Case {
        std::string source;
        std::size_t copies;
        std::vector<std::string> taken;
        std::vector<std::string> first; // The names of the first links made.
        std::string last;
    };
    // A hundred thousand copies must not probe every number again for each copy.
    std::vector<Case> cases {
        { "a", 100000, { }, { "a", "a 2", "a 3" }, "a 100000" },
        { "a", 3, { "a", "a 3" }, { "a 2", "a 4", "a 5" }, "a 5" },
        { "r 7.txt", 2, { "r 7.txt", "r 9.txt" }, { "r 8.txt", "r 10.txt" }, "r 10.txt" },
        { "b\xFF.txt", 2, { "b\xFF.txt" }, { "b\xFF 2.txt", "b\xFF 3.txt" }, "b\xFF 3.txt" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source + " x" + std::to_string(c.copies));
        TempDir dir;
        dir.write_file(c.source, "");
        dir.make_dir("dest");
        for (auto const& name : c.taken)
            dir.write_file("dest/" + name, "");
        std::vector<std::string> sources(c.copies, dir / c.source);
        auto links = create::create_links(sources, dir / "dest");
        ASSERT_OK(links);
        ASSERT_EQ(links.value().size(), c.copies);
        for (std::size_t i = 0; i < c.first.size(); ++i)
            EXPECT_EQ(links.value()[i], dir / ("dest/" + c.first[i]));
        // The first copy may take the bare name and numbering starts at 2, so 100000 copies into
        // an empty folder end at "a 100000".
        EXPECT_EQ(links.value().back(), dir / ("dest/" + c.last));
        EXPECT_EQ(link_text(links.value().back()), dir / c.source);
    }
}

TEST(CreateLinks, StopsAtTheFirstBadSource)
{
    TempDir dir;
    dir.write_file("a", "");
    dir.write_file("b", "");
    dir.make_dir("dest");
    // "/" has no last name to call a link by. Sources are taken in order, so the link to a stays
    // in place after the error and the one to b is not made.
    auto links = create::create_links({ dir / "a", "/", dir / "b" }, dir / "dest");
    ASSERT_TRUE(links.is_error());
    EXPECT_TRUE(links.error().is(ErrorKind::InvalidName));
    EXPECT_TRUE(exists_no_follow(dir / "dest/a"));
    EXPECT_FALSE(exists_no_follow(dir / "dest/b"));
}

TEST(CreateLinks, LastNameIgnoresTrailingSlashesAndDots)
{
    // A closing "/" or "/." is passed over to reach the name before it. A path that ends in ".."
    // gives no name, as the text alone does not tell which folder it means.
    EXPECT_EQ(create::last_name("/a/b/"), "b");
    EXPECT_EQ(create::last_name("/a/b/."), "b");
    EXPECT_EQ(create::last_name("b"), "b");
    EXPECT_EQ(create::last_name("/"), std::nullopt);
    EXPECT_EQ(create::last_name("."), std::nullopt);
    EXPECT_EQ(create::last_name("/a/.."), std::nullopt);
    EXPECT_EQ(create::last_name(""), std::nullopt);
}

TEST(FolderSize, CountsWithoutFollowingLinks)
{
    TempDir dir;
    dir.make_dir("empty");
    // The measured folder does not count itself, so an empty one has zero folders.
    auto empty = create::folder_size(dir / "empty");
    ASSERT_OK(empty);
    EXPECT_EQ(empty.value().bytes, 0u);
    EXPECT_EQ(empty.value().files, 0u);
    EXPECT_EQ(empty.value().folders, 0u);

    dir.make_dir("tree");
    dir.make_dir("tree/inner");
    dir.write_file("tree/inner/ten", "0123456789");
    dir.make_dir("large");
    dir.write_file("large/blob", std::string(100000, 'x'));
    std::string target = dir / "large";
    ASSERT_EQ(::symlink(target.c_str(), (dir / "tree/link").c_str()), 0);

    // The link inside the tree counts as a file whose size is the length of its text. So the files
    // are "ten" and "link", the one folder is "inner", and the bytes are 10 plus the target's
    // length, without the 100000 bytes of the blob it leads to.
    auto size = create::folder_size(dir / "tree");
    ASSERT_OK(size);
    EXPECT_EQ(size.value().files, 2u);
    EXPECT_EQ(size.value().folders, 1u);
    EXPECT_EQ(size.value().bytes, 10u + target.size());

    // The measured path itself may be a link to a folder.
    ASSERT_EQ(::symlink(target.c_str(), (dir / "to-large").c_str()), 0);
    auto through = create::folder_size(dir / "to-large");
    ASSERT_OK(through);
    EXPECT_EQ(through.value().bytes, 100000u);

    auto file = create::folder_size(dir / "large/blob");
    ASSERT_TRUE(file.is_error());
    EXPECT_TRUE(file.error().is(ErrorKind::NotADirectory));
    auto missing = create::folder_size(dir / "missing");
    ASSERT_TRUE(missing.is_error());
    EXPECT_TRUE(missing.error().is(ErrorKind::NotFound));
}

TEST(FolderSize, DeepTreesNeedNoRecursion)
{
    TempDir dir;
    std::string path = dir.path();
    // Each round makes one folder inside the last. The top folder is not counted, which leaves
    // exactly 100.
    for (int depth = 0; depth < 100; ++depth) {
        path += "/d";
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    }
    auto size = create::folder_size(dir.path());
    ASSERT_OK(size);
    EXPECT_EQ(size.value().folders, 100u);
}

class Templates : public HomeTest { };

TEST_F(Templates, ListsVisibleRegularFilesInNaturalOrder)
{
    // The folder has not been made yet, which gives no directory and an empty list instead of an
    // error.
    EXPECT_EQ(create::templates_dir(), std::nullopt);
    EXPECT_TRUE(create::templates().empty());

    std::string folder = home() + "/Templates";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // write_file takes a path relative to the temporary folder, so that folder's path and the
    // slash after it are cut from the front.
    for (auto name : { ".hidden", "b.txt", "A 10.md", "A 9.md" })
        temp().write_file(folder.substr(temp().path().size() + 1) + "/" + name, "t");
    ASSERT_EQ(::mkdir((folder + "/folder").c_str(), 0700), 0);
    // The link leads to a regular file that is itself listed, yet must not appear. With the hidden
    // file and the subfolder also left out, three of the six items remain.
    ASSERT_EQ(::symlink((folder + "/b.txt").c_str(), (folder + "/link").c_str()), 0);

    EXPECT_EQ(create::templates_dir(), folder);
    auto found = create::templates();
    ASSERT_EQ(found.size(), 3u);
    // Digits compare as numbers, so 9 comes before 10, although byte by byte '1' sorts before '9'.
    EXPECT_EQ(found[0].name, "A 9.md");
    EXPECT_EQ(found[1].name, "A 10.md");
    EXPECT_EQ(found[2].name, "b.txt");
    EXPECT_EQ(found[2].path, folder + "/b.txt");
}

TEST_F(Templates, ATemplatesFileIsNoFolder)
{
    // A regular file takes the place of the folder, so the path exists but must not be accepted as
    // the templates directory.
    temp().write_file(std::string(home()).substr(temp().path().size() + 1) + "/Templates", "");
    EXPECT_EQ(create::templates_dir(), std::nullopt);
    EXPECT_TRUE(create::templates().empty());
}

}
}

/*
 * Moves real files into trash folders under temporary folders and puts them back, comparing names,
 * contents and records on disk. trash_item() picks the trash for a path; open_volume_trash() with
 * move_to_trash() uses the trash of a given top folder. Either way the result holds a Trashed,
 * whose token is the item's path in the files folder and whose original is the place it came from;
 * put_back() or a PutBack takes that pair to undo the move. An item in files has a .trashinfo of
 * the same name in info, so the tests look at both.
 */
#include "core/recycle/put_back.h"
#include "core/recycle/trash_dir.h"
#include "core/recycle/trash_info.h"
#include "core/recycle/trash_item.h"
#include "core/util/shown_path.h"
#include "core/util/utf8.h"

#include "tests/support/mount_namespace.h"
#include "tests/support/privileges.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmpfs_mount.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvel::recycle {
namespace {

namespace fs = std::filesystem;

// lstat does not follow links, so a link to nothing still counts as existing; any failure, also
// one of permission, reads as absent.
bool exists(std::string const& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

class TrashTest : public test::HomeTest {
protected:
    std::string trash() const { return home() + "/.local/share/Trash"; }
    std::string place(std::string const& relative) { return temp() / ("items/" + relative); }
};

TEST_F(TrashTest, MovesItemsToTheHomeTrashAndPutsThemBack)
{
    temp().write_file("items/notes.txt", "keep me");
    temp().write_file("items/folder/inner.txt", "inner");
    auto file = trash_item(place("notes.txt"));
    ASSERT_OK(file);
    ASSERT_TRUE(file.value().has_value());
    EXPECT_EQ(file.value()->original, place("notes.txt"));
    EXPECT_EQ(file.value()->token, trash() + "/files/notes.txt");
    EXPECT_FALSE(exists(place("notes.txt")));
    EXPECT_EQ(test::read_file(file.value()->token), "keep me");
    auto info = test::read_file(trash() + "/info/notes.txt.trashinfo");
    EXPECT_NE(info.find("Path=" + place("notes.txt") + "\n"), std::string::npos) << info;

    // A second item of the same name takes the next numbered name.
    temp().write_file("items/notes.txt", "second");
    auto second = trash_item(place("notes.txt"));
    ASSERT_OK(second);
    EXPECT_EQ(second.value()->token, trash() + "/files/notes 2.txt");
    EXPECT_TRUE(exists(trash() + "/info/notes 2.txt.trashinfo"));

    auto folder = trash_item(place("folder"));
    ASSERT_OK(folder);
    EXPECT_EQ(folder.value()->token, trash() + "/files/folder");

    ASSERT_OK(put_back(*file.value()));
    EXPECT_EQ(test::read_file(place("notes.txt")), "keep me");
    EXPECT_FALSE(exists(trash() + "/info/notes.txt.trashinfo"));
    ASSERT_OK(put_back(*folder.value()));
    EXPECT_EQ(test::read_file(place("folder/inner.txt")), "inner");
}

TEST_F(TrashTest, PutBackNeverOverwritesAndKeepsTheTrashedItem)
{
    temp().write_file("items/a.txt", "trashed");
    temp().make_dir("items/d");
    auto file = trash_item(place("a.txt"));
    auto folder = trash_item(place("d"));
    ASSERT_OK(file);
    ASSERT_OK(folder);
    temp().write_file("items/a.txt", "new");
    temp().make_dir("items/d"); // An empty folder is not overwritten either.

    auto refused = put_back(*file.value());
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().message(), "\u201C" + place("a.txt") + "\u201D already exists");
    // A plain rename would silently replace an empty folder, so this refusal cannot be left to
    // rename.
    EXPECT_TRUE(put_back(*folder.value()).error().is(ErrorKind::AlreadyExists));
    EXPECT_EQ(test::read_file(place("a.txt")), "new");
    EXPECT_EQ(test::read_file(file.value()->token), "trashed");
    EXPECT_TRUE(exists(trash() + "/info/a.txt.trashinfo"));
}

TEST_F(TrashTest, PutBackRefusesTokensOutsideATrashAndNamesGoneItems)
{
    temp().write_file("items/victim.txt", "not trashed");
    temp().write_file("files/x", "x");
    // In turn: a token in no trash at all, one in a folder that is merely named files, one in the
    // trash but not below files, an original that is not absolute, and a token with a NUL byte.
    // System calls would stop at the NUL and act on files/x instead; the explicit length 2 keeps
    // that byte in the string.
    Trashed const outside[] = {
        { place("moved.txt"), place("victim.txt") },
        { place("moved.txt"), temp() / "files/x" },
        { place("moved.txt"), trash() + "/x" },
        { "relative.txt", trash() + "/files/x" },
        { place("moved.txt"), trash() + "/files/x" + std::string("\0y", 2) },
    };
    for (auto const& item : outside) {
        SCOPED_TRACE(item.token);
        EXPECT_TRUE(put_back(item).is_error());
    }
    EXPECT_EQ(test::read_file(place("victim.txt")), "not trashed");
    EXPECT_FALSE(exists(place("moved.txt")));

    auto gone = put_back({ place("gone.txt"), trash() + "/files/gone.txt" });
    ASSERT_TRUE(gone.is_error());
    EXPECT_EQ(gone.error().message(), "\u201C" + place("gone.txt") + "\u201D does not exist");
}

// The Trash keeps a name's bytes; its token comes back from the interface with U+FFFD and maps to
// them, so a second name that shows alike is numbered rather than left ambiguous.
TEST_F(TrashTest, KeepsNamesThatAreNotUtf8)
{
    // FF and FE never occur in UTF-8, so the first two names show U+FFFD in their place, just like
    // the third, which really contains that character. All three therefore show as one text, and
    // the later two take the numbers 2 and 3.
    std::string const names[] = { "bad\xFFname.txt", "bad\xFEname.txt", "bad\uFFFDname.txt" };
    std::string const expected[] = { "bad\xFFname.txt", "bad\xFEname 2.txt", "bad\uFFFDname 3.txt" };
    std::vector<Trashed> trashed;
    for (auto const& name : names) {
        temp().write_file("items/" + name, name);
        auto moved = trash_item(place(name));
        ASSERT_OK(moved);
        trashed.push_back(*moved.value());
    }
    for (std::size_t i = 0; i < trashed.size(); ++i) {
        SCOPED_TRACE(i);
        // The original is the same shown text for all three, so it cannot say which bytes to
        // restore; the token keeps the difference.
        EXPECT_EQ(trashed[i].original, place("bad\uFFFDname.txt"));
        EXPECT_EQ(trashed[i].token, trash() + "/files/" + expected[i]);
        EXPECT_TRUE(exists(trash() + "/info/" + expected[i] + ".trashinfo"));
        auto token = real_path_of_shown(lossy_utf8(trashed[i].token));
        ASSERT_OK(token);
        EXPECT_EQ(token.value(), trashed[i].token);
    }
    // Back as the interface gives them: shown texts, the token mapped to its bytes.
    for (auto const& item : trashed)
        ASSERT_OK(put_back({ item.original, real_path_of_shown(lossy_utf8(item.token)).release_value() }));
    for (auto const& name : names)
        EXPECT_EQ(test::read_file(place(name)), name);
}

// Names up to the longest the file system allows, though the record adds ".trashinfo" to the
// name: the trash's own name is cut to fit, readable and unique, and the item comes back whole.
TEST_F(TrashTest, TrashesAndPutsBackNamesOfEveryLength)
{
    // 127 letters of two bytes make 254 bytes; one more byte reaches the limit of 255.
    std::string e_acute = "\u00E9";
    std::string acutes;
    for (int i = 0; i < 127; ++i)
        acutes += e_acute;
    struct Case {
        char const* label;
        std::string name;
        std::string trash_name;
    };
    // A name may have 255 bytes and .trashinfo takes 10, which leaves 245. An extension of 4 bytes
    // leaves 241 for the stem, and the space and number of a second item leave 243 of a plain
    // name. Two-byte letters are not split, so 122 of them fill 244 bytes and the last byte stays
    // unused. The old " 7" at the end of a stem is lost in the cut, and an extension too long to
    // keep is cut like the rest.
    Case const cases[] = {
        { "fits", std::string(245, 'f'), std::string(245, 'f') },
        { "255 bytes", std::string(255, 'x'), std::string(245, 'x') },
        { "255 bytes again", std::string(255, 'x'), std::string(243, 'x') + " 2" },
        { "two-byte letters and one more byte", acutes + "y", acutes.substr(0, 244) },
        { "with an extension", std::string(251, 'r') + ".txt", std::string(241, 'r') + ".txt" },
        { "numbered already", std::string(249, 'n') + " 7.md", std::string(242, 'n') + ".md" },
        { "not UTF-8", "\xFF" + std::string(254, 'b'), "\xFF" + std::string(244, 'b') },
        { "a long extension", "a." + std::string(253, 'e'), "a." + std::string(243, 'e') },
    };
    std::vector<Trashed> trashed;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        // A folder per case lets the same 255-byte name exist twice and meet only in the trash.
        auto folder = "items/" + std::string(c.label);
        temp().write_file(folder + "/" + c.name, c.label);
        auto moved = trash_item(temp() / (folder + "/" + c.name));
        ASSERT_OK(moved);
        EXPECT_EQ(moved.value()->token, trash() + "/files/" + c.trash_name);
        auto info = test::read_file(trash() + "/info/" + c.trash_name + ".trashinfo");
        // The record keeps the uncut path, escaped; the shortened trash name could not give the
        // full name back.
        EXPECT_NE(info.find("Path=" + escape_trash_path(temp() / (folder + "/" + c.name)) + "\n"), std::string::npos) << info;
        trashed.push_back(*moved.value());
    }
    for (std::size_t i = 0; i < trashed.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        ASSERT_OK(put_back(trashed[i]));
        auto back = temp() / ("items/" + std::string(cases[i].label) + "/" + cases[i].name);
        EXPECT_EQ(test::read_file(back), cases[i].label);
    }
    EXPECT_TRUE(fs::is_empty(trash() + "/files"));
    EXPECT_TRUE(fs::is_empty(trash() + "/info"));
}

// One PutBack for a whole batch, as Ctrl+Z gives it: out of two trashes, through a refusal and a
// name that is not UTF-8, each item back under its own bytes and its record gone with it.
TEST_F(TrashTest, PutsBackABatchOutOfSeveralTrashes)
{
    test::TempDir top;
    top.write_file("docs/volume.txt", "in the other trash");
    auto volume_trash = open_volume_trash(top.path(), ::getuid());
    ASSERT_OK(volume_trash);
    std::string odd = "odd\xFEname";
    for (auto const& name : { std::string("one.txt"), std::string("taken.txt"), odd, std::string("two.txt") })
        temp().write_file("items/" + name, name);
    // The order matters: the refused item comes second, and the last one belongs to the home trash
    // again after one from the volume, so neither a refusal nor a change of trash may upset what
    // follows.
    std::vector<Trashed> batch;
    for (auto const& name : { std::string("one.txt"), std::string("taken.txt"), odd }) {
        auto trashed = trash_item(place(name));
        ASSERT_OK(trashed);
        batch.push_back(*trashed.value());
    }
    auto other = move_to_trash(top / "docs/volume.txt", volume_trash.value());
    ASSERT_OK(other);
    batch.push_back(*other.value());
    auto two = trash_item(place("two.txt"));
    ASSERT_OK(two);
    batch.push_back(*two.value());
    temp().write_file("items/taken.txt", "came back meanwhile");

    PutBack put_back_all;
    std::vector<bool> refused;
    for (auto const& item : batch)
        refused.push_back(put_back_all(item).is_error());
    EXPECT_EQ(refused, (std::vector<bool> { false, true, false, false, false }));
    EXPECT_EQ(test::read_file(place("one.txt")), "one.txt");
    EXPECT_EQ(test::read_file(place(odd)), odd);
    EXPECT_EQ(test::read_file(place("two.txt")), "two.txt");
    EXPECT_EQ(test::read_file(top / "docs/volume.txt"), "in the other trash");
    EXPECT_EQ(test::read_file(place("taken.txt")), "came back meanwhile");
    EXPECT_EQ(test::read_file(trash() + "/files/taken.txt"), "taken.txt");
    EXPECT_TRUE(exists(trash() + "/info/taken.txt.trashinfo"));

    // The records stay, their names taken, until they are removed; then only the refused one's
    // is left.
    auto records = [&] {
        std::vector<bool> there;
        for (auto const& name : { std::string("one.txt"), odd, std::string("two.txt") })
            there.push_back(exists(trash() + "/info/" + name + ".trashinfo"));
        there.push_back(exists(volume_trash.value().path + "/info/volume.txt.trashinfo"));
        return there;
    };
    EXPECT_EQ(records(), std::vector<bool>(4, true));
    // Trashed again meanwhile, an item takes another name, whose record the removal leaves.
    auto again = trash_item(place("one.txt"));
    ASSERT_OK(again);
    auto again_name = std::filesystem::path(again.value()->token).filename().string();
    // The old record still holds one.txt, though its file has gone back. The new item therefore
    // cannot reuse the name, and remove_records() does not delete the new item's record by
    // mistake.
    EXPECT_NE(again_name, "one.txt");
    put_back_all.remove_records();
    EXPECT_EQ(records(), std::vector<bool>(4, false));
    EXPECT_TRUE(exists(trash() + "/info/taken.txt.trashinfo"));
    EXPECT_TRUE(exists(trash() + "/info/" + again_name + ".trashinfo"));
}

TEST_F(TrashTest, RefusesPathsThatNameNoItem)
{
    temp().write_file("items/a", "a");
    EXPECT_TRUE(trash_item("relative/a").error().is(ErrorKind::InvalidName));
    EXPECT_TRUE(trash_item(place("a") + "/..").error().is(ErrorKind::InvalidName));
    EXPECT_TRUE(trash_item("/").error().is(ErrorKind::InvalidName));
    // The NUL would end the path early for a system call and leave the existing items/a as its
    // target; the last check shows that this file is still there.
    EXPECT_TRUE(trash_item(place("a") + std::string("\0b", 2)).error().is(ErrorKind::Io));
    EXPECT_TRUE(trash_item(place("missing")).error().is(ErrorKind::NotFound));
    EXPECT_TRUE(exists(place("a")));
}

TEST_F(TrashTest, AnItemTheUserMayNotMoveFailsWithPermissionDenied)
{
    temp().write_file("items/locked/file", "stays");
    ::chmod(place("locked").c_str(), 0555);
    // Moving a file out needs write permission on its folder, which 0555 takes away. Mode bits do
    // not bind a privileged process, so the outcome depends on the rights the body runs with.
    test::run_with_file_permissions([&] {
        auto result = trash_item(place("locked/file"));
        // Inside a lambda ASSERT_TRUE leaves just the lambda, so the checks after it still run.
        ASSERT_TRUE(result.is_error());
        EXPECT_TRUE(result.error().is(ErrorKind::PermissionDenied)) << result.error().message();
    });
    EXPECT_EQ(test::read_file(place("locked/file")), "stays");
    // The reserved record does not stay behind.
    EXPECT_FALSE(exists(trash() + "/info/file.trashinfo"));
}

class VolumeTrashTest : public test::HomeTest { };

TEST_F(VolumeTrashTest, ChecksTheSharedTrashBeforeUsingIt)
{
    auto const uid = ::getuid();
    auto const own = ".Trash-" + std::to_string(uid);
    struct Case {
        char const* label;
        std::function<void(std::string const&)> prepare;
        std::string expected;
    };
    // Gives back a function that makes .Trash with the mode asked for. chmod sets the mode
    // separately, since the umask cuts down what create_directory asks for.
    auto make_shared = [](mode_t mode) {
        return [mode](std::string const& top) {
            fs::create_directory(top + "/.Trash");
            ::chmod((top + "/.Trash").c_str(), mode);
        };
    };
    // The shared .Trash is used when it is a real folder with the sticky bit, and the user then
    // gets a subfolder named by uid. Otherwise the trash is a folder of the user's own next to it:
    // for uid 1000 the two outcomes are /.Trash/1000 and /.Trash-1000.
    Case const cases[] = {
        { "no shared trash", [](std::string const&) { }, "/" + own },
        { "sticky shared trash", make_shared(01777), "/.Trash/" + std::to_string(uid) },
        { "shared trash without the sticky bit", make_shared(0777), "/" + own },
        { "shared trash that is a link",
            [](std::string const& top) {
                // The link's target is itself sticky, so that being a link is the sole ground for
                // turning it down.
                fs::create_directory(top + "/canary");
                ::chmod((top + "/canary").c_str(), 01777);
                fs::create_directory_symlink(top + "/canary", top + "/.Trash");
            },
            "/" + own },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir top;
        c.prepare(top.path());
        top.write_file("docs/report.txt", "on the volume");
        auto trash = open_volume_trash(top.path(), uid);
        ASSERT_OK(trash);
        EXPECT_EQ(trash.value().path, top.path() + c.expected);
        struct stat st;
        ASSERT_EQ(::stat(trash.value().path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        auto moved = move_to_trash(top / "docs/report.txt", trash.value());
        ASSERT_OK(moved);
        EXPECT_EQ(moved.value()->token, top.path() + c.expected + "/files/report.txt");
        auto info = test::read_file(top.path() + c.expected + "/info/report.txt.trashinfo");
        // A volume's trash records the path relative to the top folder, unlike the full path in
        // the home trash, so the record stays true when the volume is mounted elsewhere.
        EXPECT_NE(info.find("\nPath=docs/report.txt\n"), std::string::npos) << info;
        // The folder exists in the link case alone; finding it empty shows that nothing was left
        // there through the link.
        if (fs::exists(top / "canary")) {
            EXPECT_TRUE(fs::is_empty(top / "canary"));
        }

        ASSERT_OK(put_back(*moved.value()));
        EXPECT_EQ(test::read_file(top / "docs/report.txt"), "on the volume");
    }
}

TEST_F(VolumeTrashTest, RefusesAnOwnTrashThatOthersMayChange)
{
    test::TempDir top;
    auto own = top / (".Trash-" + std::to_string(::getuid()));
    fs::create_directory(own);
    ::chmod(own.c_str(), 0777);
    // An unsuitable shared .Trash is passed over for the user's own folder, but an unsuitable own
    // folder is an error.
    EXPECT_TRUE(open_volume_trash(top.path(), ::getuid()).is_error());
}

TEST_F(VolumeTrashTest, AnItemOnAnotherVolumeGoesToThatVolumesTrash)
{
    std::string why;
    // A small tmpfs gives a real second file system; where it cannot be mounted, the test is
    // skipped with the reason in why.
    auto mount = test::TmpfsMount::create(temp() / "volume", "4m", why);
    if (!mount)
        GTEST_SKIP() << why;
    temp().write_file("volume/item.txt", "on the second volume");
    // No trash is named here: trash_item() has to find the volume by itself. A rename cannot cross
    // file systems, so the home trash would need a copy.
    auto trashed = trash_item(temp() / "volume/item.txt");
    ASSERT_OK(trashed);
    auto own = temp() / ("volume/.Trash-" + std::to_string(::getuid()));
    EXPECT_EQ(trashed.value()->token, own + "/files/item.txt");
    EXPECT_FALSE(fs::exists(home() + "/.local/share/Trash/files/item.txt"));
    ASSERT_OK(put_back(*trashed.value()));
    EXPECT_EQ(test::read_file(temp() / "volume/item.txt"), "on the second volume");
}

// On a volume of its own, whose trash records paths below its top folder.
TEST_F(VolumeTrashTest, LongNamesGoToTheVolumesTrashAndComeBack)
{
    if (auto why = test::enter_own_mount_namespace(); !why.empty())
        GTEST_SKIP() << why;
    std::string why;
    auto mount = test::TmpfsMount::create(temp() / "volume", "4m", why);
    if (!mount)
        GTEST_SKIP() << why;
    std::string acutes;
    for (int i = 0; i < 127; ++i)
        acutes += "\u00E9";
    auto own = temp() / ("volume/.Trash-" + std::to_string(::getuid()));
    struct Case {
        std::string name;
        std::string trash_name;
    };
    // Same limits as in the home trash: 245 bytes for the name, or 244 where a two-byte letter
    // would be split.
    Case const cases[] = {
        { std::string(255, 'x'), std::string(245, 'x') },
        { acutes + "y", acutes.substr(0, 244) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.trash_name);
        temp().write_file("volume/docs/" + c.name, "on the volume");
        auto trashed = trash_item(temp() / ("volume/docs/" + c.name));
        ASSERT_OK(trashed);
        EXPECT_EQ(trashed.value()->token, own + "/files/" + c.trash_name);
        auto info = test::read_file(own + "/info/" + c.trash_name + ".trashinfo");
        // The path below volume is recorded with the full 255-byte name, so the shortening in
        // files loses nothing.
        EXPECT_NE(info.find("\nPath=" + escape_trash_path("docs/" + c.name) + "\n"), std::string::npos) << info;
        ASSERT_OK(put_back(*trashed.value()));
        EXPECT_EQ(test::read_file(temp() / ("volume/docs/" + c.name)), "on the volume");
    }
    EXPECT_TRUE(fs::is_empty(own + "/info"));
}

}
}

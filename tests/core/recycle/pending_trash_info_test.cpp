/*
 * Stops trash moves halfway and checks what PendingTrashInfo::remove_leftovers() clears
 * afterwards. The moves to be killed run in forked children, which share the parent's folders on
 * disk but not its memory, so the parent can then act as the next start. The tests compare three
 * places: the notes in the record folder, the .trashinfo records in info and the items in files. A
 * record may go if a note of a dead run names it and its item never arrived.
 */
#include "core/recycle/pending_trash_info.h"
#include "core/recycle/trash_dir.h"
#include "core/recycle/trash_item.h"

#include "tests/support/temp_dir.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korvel::recycle {
namespace {

namespace fs = std::filesystem;

// A folder that does not exist counts as empty; the iterator would throw for it.
std::set<std::string> names_of(std::string const& folder)
{
    std::set<std::string> names;
    if (!fs::exists(folder))
        return names;
    for (auto const& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename());
    return names;
}

class PendingTrashInfoTest : public test::HomeTest {
protected:
    void SetUp() override
    {
        test::HomeTest::SetUp();
        PendingTrashInfo::set_record_dir(notes());
    }
    void TearDown() override
    {
        PendingTrashInfo::set_record_dir("");
        test::HomeTest::TearDown();
    }

    std::string notes() { return temp() / "data/trash-notes"; }
    std::string trash() const { return home() + "/.local/share/Trash"; }

    // Runs `body` in a child process that kills itself at `step` (none: it is not killed); answers
    // whether it was killed.
    bool killed_at(char const* step, std::function<void()> const& body)
    {
        // The child inherits the record folder set in SetUp, so its notes land where the parent
        // looks for them.
        pid_t child = ::fork();
        if (child == 0) {
            if (step)
                ::setenv("KORVEL_TEST_KILL_TRASH", step, 1);
            body();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
};

TEST_F(PendingTrashInfoTest, TheNextStartClearsTheRecordsOfKilledMovesWhoseItemNeverArrived)
{
    struct Case {
        char const* step;
        bool arrived;
    };
    // The run killed at "noted" dies before its .trashinfo exists, "reserved" and "written" after
    // that but before the move, "moved" after both. The middle two leave a record without an item,
    // hence the 2 expected below.
    Case const cases[] = {
        { "noted", false },
        { "reserved", false },
        { "written", false },
        { "moved", true },
        { nullptr, true },
    };
    for (auto const& c : cases) {
        std::string name = c.step ? c.step : "not killed";
        temp().write_file("items/" + name, "content");
        EXPECT_EQ(killed_at(c.step, [&] { (void)trash_item(temp() / ("items/" + name)); }), c.step != nullptr) << name;
    }
    auto records_before = names_of(trash() + "/info");
    EXPECT_EQ(records_before, (std::set<std::string> { "reserved.trashinfo", "written.trashinfo", "moved.trashinfo", "not killed.trashinfo" }));
    // The live run's own note, as a trash under way has it, is no one else's to clear.
    auto own = PendingTrashInfo::note(trash(), "under way", "[Trash Info]\n");
    ASSERT_OK(own);
    std::ofstream(trash() + "/info/under way.trashinfo") << "[Trash Info]\n";

    EXPECT_EQ(PendingTrashInfo::remove_leftovers(), 2);
    for (auto const& c : cases) {
        std::string name = c.step ? c.step : "not killed";
        SCOPED_TRACE(name);
        // Record and trashed item stand or fall together, and an item that did not arrive is still
        // at its old place, so no content is lost.
        EXPECT_EQ(fs::exists(trash() + "/info/" + name + ".trashinfo"), c.arrived);
        EXPECT_EQ(fs::exists(trash() + "/files/" + name), c.arrived);
        EXPECT_EQ(fs::exists(temp() / ("items/" + name)), !c.arrived);
    }
    EXPECT_TRUE(fs::exists(trash() + "/info/under way.trashinfo"));
    // The one note left belongs to own; the note of the "noted" run is gone too, though it had no
    // record to count.
    EXPECT_EQ(names_of(notes()).size(), 1u);
    // Replacing the held record with an empty one ends its ownership, and its note goes with it.
    own = OwnedRecord();
    EXPECT_TRUE(names_of(notes()).empty());
}

TEST_F(PendingTrashInfoTest, RecordsOfOtherProgramsStayAndATrashOutOfReachIsLookedAtAgainLater)
{
    temp().write_file("items/taken over", "mine");
    temp().write_file("items/elsewhere", "on the volume");
    test::TempDir top;
    top.write_file("docs/volume.txt", "in the volume's trash");
    ASSERT_TRUE(killed_at("written", [&] { (void)trash_item(temp() / "items/taken over"); }));
    ASSERT_TRUE(killed_at("written", [&] {
        auto volume = open_volume_trash(top.path(), ::getuid());
        if (!volume.is_error())
            (void)move_to_trash(top / "docs/volume.txt", volume.value());
    }));
    auto volume_trash = top / (".Trash-" + std::to_string(::getuid()));
    ASSERT_TRUE(fs::exists(volume_trash + "/info/volume.txt.trashinfo"));

    // Another program's record without its item, and one that took over the killed run's name
    // once something else cleared it.
    std::string const foreign = "[Trash Info]\nPath=/elsewhere/gone\nDeletionDate=2024-01-01T00:00:00\n";
    std::ofstream(trash() + "/info/gone.trashinfo") << foreign;
    // The killed run's note was made for a record of this name, so the name alone must not be
    // enough to remove it; the contents now differ.
    std::ofstream(trash() + "/info/taken over.trashinfo", std::ios::trunc) << foreign;
    // The volume is not there now.
    fs::rename(volume_trash, top / "away");

    // Nothing is removed, yet one of the two notes goes: the one for the overwritten record is
    // settled, while the volume's is kept until its folder can be reached.
    EXPECT_EQ(PendingTrashInfo::remove_leftovers(), 0);
    EXPECT_EQ(test::read_file(trash() + "/info/gone.trashinfo"), foreign);
    EXPECT_EQ(test::read_file(trash() + "/info/taken over.trashinfo"), foreign);
    EXPECT_EQ(names_of(notes()).size(), 1u);

    fs::rename(top / "away", volume_trash);
    EXPECT_EQ(PendingTrashInfo::remove_leftovers(), 1);
    EXPECT_FALSE(fs::exists(volume_trash + "/info/volume.txt.trashinfo"));
    EXPECT_TRUE(names_of(notes()).empty());
}

// Killed from outside while it trashes many items, wherever the kill lands: after the next start
// every record has its item and every item its record.
TEST_F(PendingTrashInfoTest, AKillFromOutsideLeavesNoRecordWithoutItsItem)
{
    constexpr int items = 400;
    for (int i = 0; i < items; ++i)
        temp().write_file("items/" + std::to_string(i), "x");
    pid_t child = ::fork();
    if (child == 0) {
        for (int i = 0; i < items; ++i)
            (void)trash_item(temp() / ("items/" + std::to_string(i)));
        ::_exit(0);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The kill comes once 100 of the 400 items have arrived, or after 60 seconds if the child
    // stalls.
    while (names_of(trash() + "/files").size() < items / 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    // The count is not checked, since it depends on where the kill landed.
    PendingTrashInfo::remove_leftovers();
    std::set<std::string> records;
    for (auto const& name : names_of(trash() + "/info"))
        records.insert(name.substr(0, name.size() - std::string(".trashinfo").size()));
    EXPECT_EQ(records, names_of(trash() + "/files"));
    // Each of the 400 items is either in the trash or still in its old folder.
    EXPECT_EQ(records.size() + names_of(temp() / "items").size(), static_cast<std::size_t>(items));
    EXPECT_TRUE(names_of(notes()).empty());
}

}
}

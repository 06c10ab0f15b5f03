/*
 * Checks that unfinished "part" items left by a killed process are found and removed later, and
 * that those of a live process stay. PartFolders::note writes a record of the folder being written
 * to, make_part_name ties the part to its process, and remove_leftovers goes from the records to
 * the folders and deletes parts whose owner is gone. Most tests get a real leftover from
 * killed_writers_part, which forks a child that kills itself. The record folder is state of the
 * whole process, so it has to be set before anything is noted or forked.
 */
#include "core/util/part_folders.h"
#include "core/ops/run.h"
#include "core/util/owned_records.h"
#include "core/util/part_name.h"

#include "tests/core/ops/test_reporter.h"
#include "tests/support/privileges.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmpfs_mount.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;

class PartFoldersTest : public test::HomeTest {
protected:
    void TearDown() override
    {
        // The record folder outlives the fixture, so it is reset here; otherwise the next test
        // would start with a path from this one's temporary home.
        PartFolders::set_record_dir("");
        test::HomeTest::TearDown();
    }
};

TEST(PartName, NamesItsOwnerAndNothingElse)
{
    auto name = make_part_name();
    EXPECT_NE(name, make_part_name());
    EXPECT_EQ(part_name_owner(name), ::getpid());
    EXPECT_EQ(part_name_owner(".korvel-part-12-3"), 12);
    // Each name breaks the pattern of prefix, pid, dash and number in one place: a missing or
    // empty field, a letter among the digits, text after the number, a pid of 0 or another prefix.
    for (char const* other : { "a.txt", ".korvel-part-", ".korvel-part-12", ".korvel-part-12-", ".korvel-part--3",
             ".korvel-part-x-3", ".korvel-part-12-3x", ".korvel-part-0-1", ".korvel-rename-12-3" })
        EXPECT_EQ(part_name_owner(other), std::nullopt) << other;
}

// A child that notes `folder`, makes a part folder in it with a half-written file inside and is
// killed; answers the part's name, or nothing when the child was not killed mid-write. With
// `read_only`, the folder inside has already been given a mode without write access.
std::string killed_writers_part(std::string const& folder, bool read_only = false)
{
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0)
        return { };
    // The child inherits the record folder set by the test, so callers must set it first for
    // parent and child to use the same records.
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        // The entry has to live until the kill. SIGKILL runs no destructors, so the record stays
        // on disk as it would after a real crash.
        auto entry = PartFolders::note(folder);
        if (entry.is_error())
            ::_exit(2);
        // From here on the child leaves by signal or _exit, so it never returns into the test
        // runner it was forked from.
        auto name = make_part_name();
        fs::create_directories(folder + "/" + name + "/inner");
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before its folder may lose write access and before the kill.
        std::ofstream(folder + "/" + name + "/inner/half.bin") << "half";
        if (read_only)
            ::chmod((folder + "/" + name + "/inner").c_str(), 0555);
        (void)::write(pipe_ends[1], name.data(), name.size());
        ::close(pipe_ends[1]);
        ::raise(SIGKILL);
        ::_exit(1);
    }
    ::close(pipe_ends[1]);
    char buffer[256];
    // Waits until the child writes the name or closes its end. The parent had to close its own
    // writing end first, or a child that left early would leave this read waiting forever.
    auto got = ::read(pipe_ends[0], buffer, sizeof buffer);
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that failed leaves through _exit and so was not signalled. It gives an empty name,
    // which the callers assert against.
    if (!WIFSIGNALED(status) || got <= 0)
        return { };
    return std::string(buffer, static_cast<std::size_t>(got));
}

TEST(PartName, CarriesTheWholeStemOfItsRun)
{
    auto name = make_part_name();
    auto stem = part_name_stem(name);
    ASSERT_TRUE(stem);
    EXPECT_EQ(*stem, own_record_stem());
    EXPECT_EQ(part_name_stem(".korvel-part-12-3"), "12");
    EXPECT_EQ(part_name_owner(".korvel-part-12.345.00ab12cd-3"), 12);
    // A stem is either the bare pid, as in "12", or three fields, as in "12.345.00ab12cd". Two
    // fields, an empty middle field and a last field of "XY" are all refused.
    for (char const* other : { ".korvel-part-12.345-3", ".korvel-part-12..ab-3", ".korvel-part-12.3.XY-3" })
        EXPECT_EQ(part_name_stem(other), std::nullopt) << other;
}

TEST_F(PartFoldersTest, AFolderIsRecordedWhateverBytesItsNameHolds)
{
    PartFolders::set_record_dir(temp() / "parts");
    // A record read line by line would cut the first and last of these paths at the newline, and
    // one treated as text could spoil the third, which is not valid UTF-8.
    for (std::string name : { "line\nbreak", "tab\tand\rreturn", "\xff\xfe not utf-8", "trailing newline\n" }) {
        SCOPED_TRACE(name);
        auto folder = temp() / name;
        fs::create_directories(folder);
        auto part = killed_writers_part(folder);
        ASSERT_FALSE(part.empty());
        ASSERT_TRUE(fs::exists(folder + "/" + part));
        EXPECT_EQ(PartFolders::remove_leftovers(), 1);
        EXPECT_FALSE(fs::exists(folder + "/" + part));
        EXPECT_TRUE(fs::is_empty(temp() / "parts"));
    }
}

TEST_F(PartFoldersTest, ARecordThatCannotBeWrittenIsAnErrorNamingIt)
{
    auto folder = temp() / "dst";
    fs::create_directories(folder);
    std::string why;
    auto full = test::TmpfsMount::create(temp() / "data", "4k", why);
    if (!full)
        GTEST_SKIP() << why;
    // Fill the data folder up.
    {
        std::ofstream filler(full->path() + "/filler");
        std::string block(4096, 'x');
        // The stream turns false at the first write that fails, which ends the loop early; 64
        // blocks are only an upper limit.
        for (int i = 0; i < 64 && filler; ++i)
            filler << block;
    }
    PartFolders::set_record_dir(full->path() + "/parts");
    auto noted = PartFolders::note(folder);
    ASSERT_TRUE(noted.is_error());
    EXPECT_NE(noted.error().message().find(full->path() + "/parts"), std::string::npos) << noted.error().message();
    // Nothing half-written is left to be read as a record.
    EXPECT_TRUE(!fs::exists(full->path() + "/parts") || fs::is_empty(full->path() + "/parts"));

    // A copy is refused before it writes anything that a kill could leave behind.
    std::ofstream(temp() / "big.bin") << std::string(1 << 20, 'b');
    std::atomic<bool> cancel { false };
    ops::testing::TestReporter reporter;
    ops::JobSpec spec { ops::JobKind::Copy, { temp() / "big.bin" }, folder, ops::ConflictPolicy::Ask };
    auto copied = ops::run(spec, cancel, reporter);
    ASSERT_TRUE(copied.is_error());
    EXPECT_NE(copied.error().message().find(full->path() + "/parts"), std::string::npos) << copied.error().message();
    EXPECT_TRUE(fs::is_empty(folder));
    // `full` is destroyed when the test body ends, before TearDown runs, so the record folder must
    // stop pointing into it here.
    PartFolders::set_record_dir("");
}

TEST_F(PartFoldersTest, ARecordWhosePidRunsAgainAsAnotherProcessIsCleared)
{
    auto folder = temp() / "dst";
    fs::create_directories(folder);
    auto records = temp() / "parts";
    PartFolders::set_record_dir(records);
    // A live process stands in for the one that now holds a dead run's pid.
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_ends[1]);
        // The child waits in this read and keeps its pid in use until the parent closes the
        // writing end after the last case.
        char byte;
        (void)::read(pipe_ends[0], &byte, 1);
        ::_exit(0);
    }
    ::close(pipe_ends[0]);
    std::string const pid = std::to_string(child);
    std::string start;
    {
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The command name stands in parentheses and may itself hold spaces or parentheses, so the
        // text is cut after the last ")". Skipping two characters lands on field 3.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        // Counting starts at 3, the first field left, so the last one stored is field 22, the
        // start time of the process.
        for (int number = 3; number <= 22 && fields >> field; ++number)
            start = field;
    }
    auto own = own_record_stem();
    auto boot = own.substr(own.rfind('.') + 1);
    // Chosen so that it differs from the real boot field whatever that is.
    auto other_boot = std::string(boot == "00000000" ? "11111111" : "00000000");
    struct Case {
        char const* label;
        std::string stem;
        bool cleared;
    };
    // All three stems carry the pid of the live child, so the pid alone cannot decide. With a
    // start of 5000, the second stem says 5001 and belongs to an earlier process with the same
    // pid.
    Case const cases[] = {
        { "the same process", pid + "." + start + "." + boot, false },
        { "another start", pid + "." + std::to_string(std::stoull(start) + 1) + "." + boot, true },
        { "another boot", pid + "." + start + "." + other_boot, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        // Written by hand in the form remove_leftovers reads: the file name is the stem and a
        // number, the content is the folder's path ended by a zero byte, which no path can
        // contain.
        std::ofstream(records + "/" + c.stem + "-1") << folder << '\0';
        auto part = folder + "/.korvel-part-" + c.stem + "-1";
        std::ofstream(part) << "half";
        EXPECT_EQ(PartFolders::remove_leftovers(), c.cleared ? 1 : 0);
        EXPECT_EQ(fs::exists(part), !c.cleared);
        EXPECT_EQ(fs::exists(records + "/" + c.stem + "-1"), !c.cleared);
        // The first case leaves its part and record in place, so both are removed before the next.
        // For the cleared cases these calls find nothing and do no harm.
        fs::remove(part);
        fs::remove(records + "/" + c.stem + "-1");
    }
    ::close(pipe_ends[1]);
    ::waitpid(child, nullptr, 0);
}

TEST_F(PartFoldersTest, TheNextCallRemovesOnlyTheKilledWritersParts)
{
    auto folder = temp() / "dst";
    fs::create_directories(folder);
    PartFolders::set_record_dir(temp() / "parts");
    auto killed_part = killed_writers_part(folder);
    ASSERT_FALSE(killed_part.empty());
    auto child = *part_name_owner(killed_part);
    ASSERT_TRUE(fs::exists(folder + "/" + killed_part));

    // What a live run writes, and names that only look alike, stay.
    auto mine = PartFolders::note(folder);
    auto own_part = folder + "/" + make_part_name();
    std::ofstream(own_part) << "mine";
    // The "x" after the pid stops this from parsing as a part name, so it must stay although it
    // holds the dead child's pid.
    auto other_dead = folder + "/.korvel-part-" + std::to_string(child) + "x-1";
    std::ofstream(other_dead) << "not a part name";
    std::ofstream(folder + "/real.txt") << "real";

    EXPECT_EQ(PartFolders::remove_leftovers(), 1);
    EXPECT_FALSE(fs::exists(folder + "/" + killed_part));
    EXPECT_TRUE(fs::exists(own_part));
    EXPECT_TRUE(fs::exists(other_dead));
    EXPECT_TRUE(fs::exists(folder + "/real.txt"));
    // The dead run's record is gone, the live one's stays until its entry is dropped.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp() / "parts"), fs::directory_iterator()), 1);
    // Assigning an empty entry drops the old one, and its record goes with it.
    mine = PartFolders::Entry();
    EXPECT_TRUE(fs::is_empty(temp() / "parts"));
    EXPECT_EQ(PartFolders::remove_leftovers(), 0);
}

TEST_F(PartFoldersTest, AKilledWritersReadOnlyFoldersDoNotKeepItsPart)
{
    auto folder = temp() / "dst";
    fs::create_directories(folder);
    PartFolders::set_record_dir(temp() / "parts");
    auto killed_part = killed_writers_part(folder, true);
    ASSERT_FALSE(killed_part.empty());
    // As a user, for whom a folder without write access cannot be emptied.
    int removed = -1;
    // Root may delete from a folder whatever its mode, so without this wrapper the test would
    // prove nothing when run as root.
    test::run_with_file_permissions([&] { removed = PartFolders::remove_leftovers(); });
    EXPECT_EQ(removed, 1);
    EXPECT_FALSE(fs::exists(folder + "/" + killed_part));
    // A failed EXPECT lets the test go on, so if the part is still there, its inner folder gets
    // write access back and can be cleaned up.
    if (fs::exists(folder + "/" + killed_part))
        fs::permissions(folder + "/" + killed_part + "/inner", fs::perms::owner_all);
}

}
}

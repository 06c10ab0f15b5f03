#include "core/util/part_folders.h"
#include "core/util/part_name.h"

#include "tests/support/temp_dir.h"

#include <csignal>
#include <filesystem>
#include <fstream>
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
    for (char const* other : { "a.txt", ".korvel-part-", ".korvel-part-12", ".korvel-part-12-", ".korvel-part--3",
             ".korvel-part-x-3", ".korvel-part-12-3x", ".korvel-part-0-1", ".korvel-rename-12-3" })
        EXPECT_EQ(part_name_owner(other), std::nullopt) << other;
}

TEST_F(PartFoldersTest, TheNextCallRemovesOnlyTheKilledWritersParts)
{
    auto folder = temp() / "dst";
    fs::create_directories(folder);
    PartFolders::set_record_dir(temp() / "parts");

    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_ends[0]);
        auto entry = PartFolders::note(folder);
        auto part = folder + "/" + make_part_name();
        fs::create_directories(part + "/inner");
        std::ofstream(part + "/inner/half.bin") << "half";
        std::string name = fs::path(part).filename().string();
        (void)::write(pipe_ends[1], name.data(), name.size());
        ::close(pipe_ends[1]);
        ::raise(SIGKILL);
        ::_exit(1);
    }
    ::close(pipe_ends[1]);
    char buffer[256];
    auto got = ::read(pipe_ends[0], buffer, sizeof buffer);
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GT(got, 0);
    std::string killed_part(buffer, static_cast<std::size_t>(got));
    ASSERT_TRUE(fs::exists(folder + "/" + killed_part));

    // What a live run writes, and names that only look alike, stay.
    auto mine = PartFolders::note(folder);
    auto own_part = folder + "/" + make_part_name();
    std::ofstream(own_part) << "mine";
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
    mine = PartFolders::Entry();
    EXPECT_TRUE(fs::is_empty(temp() / "parts"));
    EXPECT_EQ(PartFolders::remove_leftovers(), 0);
}

}
}

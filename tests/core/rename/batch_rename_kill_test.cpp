#include "core/rename/batch.h"
#include "core/rename/batch_lock.h"
#include "core/rename/journal_recovery.h"
#include "core/rename/rename_journal.h"
#include "core/rename/rename_pairs_locked.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace korvel;
using namespace korvel::rename;
using test::read_file;

namespace {

constexpr int never = 1 << 30;

// A batch of a few thousand names: rings of three first, then swaps, a long chain (each item
// onto the next one's name) and plain renames.
struct Layout {
    std::vector<std::pair<std::string, std::string>> renames; // Old and new name.
};

Layout make_layout()
{
    Layout layout;
    for (int j = 0; j < 100; ++j) {
        auto name = [j](int n) { return "r" + std::to_string(j) + "-" + std::to_string(n); };
        for (int n = 0; n < 3; ++n)
            layout.renames.push_back({ name(n), name((n + 1) % 3) });
    }
    for (int j = 0; j < 400; ++j) {
        auto a = "s" + std::to_string(j) + "-a";
        auto b = "s" + std::to_string(j) + "-b";
        layout.renames.push_back({ a, b });
        layout.renames.push_back({ b, a });
    }
    for (int i = 0; i < 1000; ++i)
        layout.renames.push_back({ "c" + std::to_string(i), "c" + std::to_string(i + 1) });
    for (int i = 0; i < 1000; ++i)
        layout.renames.push_back({ "p" + std::to_string(i), "q" + std::to_string(i) });
    return layout;
}

struct KillCase {
    char const* what;
    bool can_exchange;
    int kill_before_step;      // The child kills itself just before this rename (from 1).
    int kill_after_ms { -1 }; // Or the test kills it this long after it started the batch.
    int fail_step { never };   // This rename fails, so the ones after it undo the batch.
};

class BatchKill : public ::testing::Test {
protected:
    void SetUp() override { set_rename_journal_dir(journal()); }
    void TearDown() override { set_rename_journal_dir(""); }

    std::string folder() const { return m_temp / "files"; }
    std::string journal() const { return m_temp / "journal"; }

    std::vector<RenamePair> populate(Layout const& layout)
    {
        std::filesystem::remove_all(folder());
        std::filesystem::create_directory(folder());
        std::vector<RenamePair> pairs;
        for (auto const& [from, to] : layout.renames) {
            m_temp.write_file("files/" + from, "content of " + from);
            pairs.push_back({ folder() + "/" + from, to });
        }
        return pairs;
    }

    // Runs the batch in a child process that is killed as the case says; answers its wait status.
    int run_and_kill(std::vector<RenamePair> const& pairs, KillCase const& c)
    {
        int started[2];
        EXPECT_EQ(::pipe(started), 0);
        pid_t child = ::fork();
        if (child == 0) {
            ::close(started[0]);
            if (!c.can_exchange)
                ::setenv("KORVEL_TEST_REFUSE_EXCHANGE", "1", 1);
            int steps = 0;
            auto system = system_moves();
            // False when this step is to fail.
            auto step = [&] {
                if (++steps == c.kill_before_step)
                    ::raise(SIGKILL);
                return steps != c.fail_step;
            };
            BatchMoves killing {
                [&](std::string const& from, std::string const& to) { return step() ? system.move(from, to) : EIO; },
                [&](std::string const& a, std::string const& b) {
                    // A refused swap (the seam of test builds) renames nothing: no step.
                    if (!c.can_exchange)
                        return system.exchange(a, b);
                    return step() ? system.exchange(a, b) : EIO;
                },
            };
            auto lock = lock_batches();
            (void)!::write(started[1], "x", 1);
            auto renamed = rename_pairs_locked(pairs, killing);
            ::_exit(renamed.is_error() ? 1 : 0);
        }
        ::close(started[1]);
        char byte;
        EXPECT_EQ(::read(started[0], &byte, 1), 1);
        ::close(started[0]);
        if (c.kill_after_ms >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.kill_after_ms));
            ::kill(child, SIGKILL);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        return status;
    }

    // Where each content is, by name.
    std::map<std::string, std::string> where_contents() const
    {
        std::map<std::string, std::string> found;
        for (auto const& item : std::filesystem::directory_iterator(folder()))
            found[read_file(item.path())] = item.path().filename();
        return found;
    }

    test::TempDir m_temp;
};

}

TEST_F(BatchKill, AKilledBatchLeavesEveryItemUnderItsOldOrItsNewName)
{
    auto layout = make_layout();
    std::vector<KillCase> const cases {
        // Swapping: two swaps per ring of three (steps 1 to 200), then the swaps, the chain and
        // the plain renames.
        { "swapping, before the first rename", true, 1 },
        { "swapping, inside the first ring", true, 2 },
        { "swapping, inside a later ring", true, 150 },
        { "swapping, among the swaps", true, 401 },
        { "swapping, inside the chain", true, 1100 },
        { "swapping, among the plain renames", true, 2000 },
        { "swapping, not killed", true, never },
        { "swapping, killed from outside at once", true, never, 0 },
        { "swapping, killed from outside later", true, never, 5 },
        { "swapping, while undoing a ring", true, 301, -1, 240 },
        // Through temporary names: four renames per ring, three per swap.
        { "no swaps, before the first rename", false, 1 },
        { "no swaps, with the first item aside", false, 2 },
        { "no swaps, half-way round the first ring", false, 3 },
        { "no swaps, before the ring's last rename", false, 4 },
        { "no swaps, inside a swap", false, 403 },
        { "no swaps, inside the chain", false, 2000 },
        { "no swaps, not killed", false, never },
        { "no swaps, killed from outside", false, never, 3 },
        { "no swaps, while undoing a ring", false, 11, -1, 7 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto pairs = populate(layout);
        int status = run_and_kill(pairs, c);
        bool killed = WIFSIGNALED(status);
        if (c.kill_before_step != never) {
            EXPECT_TRUE(killed && WTERMSIG(status) == SIGKILL);
        }
        if (!killed) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (c.fail_step == never ? 0 : 1));
        }

        // Nothing lost and nothing doubled, whatever names the items have now.
        auto found = where_contents();
        EXPECT_EQ(found.size(), layout.renames.size());

        // A killed run leaves its journal; the next start finishes what it began and removes it.
        auto handled = recover_rename_journals();
        if (c.kill_before_step != never) {
            EXPECT_EQ(handled, 1);
        }
        EXPECT_TRUE(std::filesystem::is_empty(journal()));

        found = where_contents();
        EXPECT_EQ(found.size(), layout.renames.size());
        int renamed = 0;
        for (auto const& [from, to] : layout.renames) {
            auto at = found.find("content of " + from);
            ASSERT_NE(at, found.end()) << from;
            EXPECT_TRUE(at->second == from || at->second == to) << from << " is under " << at->second;
            renamed += at->second == to;
        }
        if (!killed) {
            EXPECT_EQ(renamed, c.fail_step == never ? static_cast<int>(layout.renames.size()) : 0);
        }
    }
}

TEST_F(BatchKill, OnlyWholeJournalsOfRunsThatAreGoneAreActedOn)
{
    std::filesystem::create_directory(folder());
    JournalRing ring { folder() + "/.korvel-rename-1-0", { { folder() + "/a", folder() + "/b", 0, 0 } } };
    m_temp.write_file("files/.korvel-rename-1-0", "a");
    auto journal_file = RenameJournal::write(std::span(&ring, 1));
    ASSERT_OK(journal_file);
    auto written = std::filesystem::directory_iterator(journal())->path();

    // This process is running: its journal stays.
    EXPECT_EQ(recover_rename_journals(), 0);
    EXPECT_TRUE(std::filesystem::exists(written));

    // A journal cut short was still being written when its run died, before any rename: it is
    // dropped and nothing is moved.
    pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    auto text = read_file(written);
    m_temp.write_file("journal/" + std::to_string(gone) + "-1", text.substr(0, text.size() - 4));
    EXPECT_EQ(recover_rename_journals(), 1);
    EXPECT_FALSE(std::filesystem::exists(journal() + "/" + std::to_string(gone) + "-1"));
    EXPECT_EQ(read_file(ring.temporary), "a");
    EXPECT_FALSE(std::filesystem::exists(folder() + "/b"));
}

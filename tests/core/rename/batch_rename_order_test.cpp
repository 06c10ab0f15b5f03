/*
 * Checks the order in which a batch carries out its renames and how many plain moves and swaps
 * that takes. The tests fill a folder with small files whose contents identify the items, then
 * give rename_pairs_locked their own move and exchange functions, which count calls, fail on
 * purpose or look at the journal around the real ones. Comparing names with contents afterwards
 * shows where an item ended up. The fixture keeps the rename journal in a folder beside the
 * renamed files, so it can be inspected without appearing among them.
 */
#include "core/rename/batch.h"
#include "core/rename/batch_lock.h"
#include "core/rename/rename_journal.h"
#include "core/rename/rename_pairs_locked.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

using namespace korvel;
using namespace korvel::rename;
using test::read_file;

namespace {

// The folder's names and contents, sorted by name.
std::map<std::string, std::string> contents(std::string const& folder)
{
    std::map<std::string, std::string> found;
    for (auto const& item : std::filesystem::directory_iterator(folder))
        found[item.path().filename()] = read_file(item.path());
    return found;
}

struct Counted {
    std::vector<std::string> moves; // "from>to" by name.
    int exchanges { 0 };
};

// The returned functions hold a reference to counted, so it must outlive them; can_exchange is
// copied.
BatchMoves counting(Counted& counted, bool can_exchange)
{
    return {
        [&counted](std::string const& from, std::string const& to) {
            counted.moves.push_back(std::filesystem::path(from).filename().string() + ">"
                + std::filesystem::path(to).filename().string());
            return move_without_replacing(from, to);
        },
        [&counted, can_exchange](std::string const& a, std::string const& b) {
            // Refused before the count, so exchanges holds only the swaps that were passed on to
            // exchange_names.
            if (!can_exchange)
                return EINVAL;
            ++counted.exchanges;
            return exchange_names(a, b);
        },
    };
}

class BatchOrder : public ::testing::Test {
protected:
    void SetUp() override { set_rename_journal_dir(m_temp / "journal"); }
    // The journal setting outlives a test object, and TearDown runs before m_temp is destroyed, so
    // the setting never names this test's folder after that.
    void TearDown() override { set_rename_journal_dir(""); }

    std::string folder() const { return m_temp / "files"; }

    // Writes each old name into its file as the content. A pair is the full old path and the bare
    // new name. Callers that loop remove the folder first, or files of the previous round would
    // show up in contents().
    std::vector<RenamePair> make(std::vector<std::pair<char const*, char const*>> const& renames)
    {
        std::filesystem::create_directory(folder());
        std::vector<RenamePair> pairs;
        for (auto const& [from, to] : renames) {
            m_temp.write_file(std::string("files/") + from, from);
            pairs.push_back({ folder() + "/" + from, to });
        }
        return pairs;
    }

    test::TempDir m_temp;
};

struct OrderCase {
    char const* what;
    std::vector<std::pair<char const*, char const*>> renames;
    bool can_exchange;
    // A chain needs one move per item. A ring of n needs n - 1 swaps, or n + 1 moves when names
    // can't be exchanged: one into a temporary name, n - 1 into freed names and one out again. A
    // ring of three thus takes 2 swaps or 4 moves.
    std::size_t moves; // How many plain renames it takes.
    int exchanges;     // How many swaps.
    bool through_temporary;
};

}

TEST_F(BatchOrder, EveryTargetIsFreedFirstAndRingsAreClosedBySwaps)
{
    std::vector<OrderCase> const cases {
        { "a chain, listed in the order that blocks it", { { "a", "b" }, { "b", "c" }, { "c", "d" } }, true, 3, 0, false },
        { "a swap", { { "a", "b" }, { "b", "a" } }, true, 0, 1, false },
        { "a ring of three", { { "a", "b" }, { "b", "c" }, { "c", "a" } }, true, 0, 2, false },
        { "a ring of five and a chain into a freed name",
            { { "a", "b" }, { "b", "c" }, { "c", "d" }, { "d", "e" }, { "e", "a" }, { "x", "y" }, { "y", "z" } },
            true, 2, 4, false },
        { "a swap that cannot be swapped", { { "a", "b" }, { "b", "a" } }, false, 3, 0, true },
        { "a ring of three that cannot be swapped", { { "a", "b" }, { "b", "c" }, { "c", "a" } }, false, 4, 0, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder());
        auto pairs = make(c.renames);
        Counted counted;
        auto lock = lock_batches();
        auto renamed = rename_pairs_locked(pairs, counting(counted, c.can_exchange));
        ASSERT_OK(renamed);
        std::map<std::string, std::string> expected;
        for (std::size_t i = 0; i < c.renames.size(); ++i) {
            // The content is the old name, so for a swap of "a" and "b" the folder must hold b
            // with "a" and a with "b".
            expected[c.renames[i].second] = c.renames[i].first;
            // Results follow the order of the request, not that of the moves: in the chain "c" has
            // to move first, yet the entry for "a" comes first.
            EXPECT_EQ(renamed.value()[i], (Renamed { pairs[i].first, folder() + "/" + c.renames[i].second }));
        }
        // Comparing the whole folder also catches a temporary name left behind.
        EXPECT_EQ(contents(folder()), expected);
        EXPECT_EQ(counted.moves.size(), c.moves);
        EXPECT_EQ(counted.exchanges, c.exchanges);
        // A move is recorded as "from>to", so the search finds a temporary name on either side.
        bool temporary = std::any_of(counted.moves.begin(), counted.moves.end(),
            [](auto const& move) { return move.find(".korvel-rename-") != std::string::npos; });
        EXPECT_EQ(temporary, c.through_temporary);
        // Every batch ends with no journal left.
        EXPECT_TRUE(std::filesystem::is_empty(m_temp / "journal"));
    }
}

TEST_F(BatchOrder, AFailureInsideARingPutsEveryItemBack)
{
    for (bool can_exchange : { true, false }) {
        SCOPED_TRACE(can_exchange ? "swapping" : "through a temporary name");
        std::filesystem::remove_all(folder());
        auto pairs = make({ { "p", "q" }, { "a", "b" }, { "b", "c" }, { "c", "a" } });
        int calls = 0;
        // The plain rename is done first; the ring's last rename fails.
        int const last = can_exchange ? 3 : 5;
        BatchMoves failing {
            [&](std::string const& from, std::string const& to) {
                // Only the call equal to last fails. The count goes on rising, so the later calls
                // that put items back get through.
                return ++calls == last ? EIO : move_without_replacing(from, to);
            },
            [&](std::string const& a, std::string const& b) {
                if (!can_exchange)
                    return EINVAL;
                return ++calls == last ? EIO : exchange_names(a, b);
            },
        };
        auto lock = lock_batches();
        auto failed = rename_pairs_locked(pairs, failing);
        ASSERT_TRUE(failed.is_error());
        EXPECT_EQ(failed.error().kind(), ErrorKind::Io);
        EXPECT_EQ(contents(folder()),
            (std::map<std::string, std::string> { { "a", "a" }, { "b", "b" }, { "c", "c" }, { "p", "p" } }));
        EXPECT_TRUE(std::filesystem::is_empty(m_temp / "journal"));
    }
}

TEST_F(BatchOrder, TheJournalOfARingRecordsTheBytesOfNamesThatAreNotUtf8)
{
    std::filesystem::create_directory(folder());
    std::vector<RenamePair> pairs;
    for (auto const* name : { "a", "b", "c" })
        m_temp.write_file(std::string("files/\xE9") + name, name);
    // The new names as the interface shows them: U+FFFD for the byte 0xE9.
    pairs.push_back({ folder() + "/\xE9" "a", "\uFFFD" "b" });
    // The literals are split after \xE9 because a hex escape takes in every hex digit that
    // follows, and a, b and c are hex digits.
    pairs.push_back({ folder() + "/\xE9" "b", "\uFFFD" "c" });
    pairs.push_back({ folder() + "/\xE9" "c", "\uFFFD" "a" });
    std::vector<JournalRing> journalled;
    auto moves = system_moves();
    moves.exchange = [&](std::string const& a, std::string const& b) {
        // The journal is on disk before the first swap.
        for (auto const& written : std::filesystem::directory_iterator(m_temp / "journal")) {
            // Keeps the first journal that parses to something. If none does, the list stays empty
            // and the size check below fails.
            if (journalled.empty())
                journalled = parse_journal(read_file(written.path())).value_or(std::vector<JournalRing> { });
        }
        return exchange_names(a, b);
    };
    auto lock = lock_batches();
    ASSERT_OK(rename_pairs_locked(pairs, moves));
    ASSERT_EQ(journalled.size(), 1u);
    std::vector<std::string> targets;
    for (auto const& item : journalled[0].items)
        targets.push_back(std::filesystem::path(item.target).filename());
    // Sorted because the order of the items within a ring is not what is tested here.
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string> { "\xE9" "a", "\xE9" "b", "\xE9" "c" }));
    EXPECT_EQ(contents(folder()),
        (std::map<std::string, std::string> { { "\xE9" "a", "c" }, { "\xE9" "b", "a" }, { "\xE9" "c", "b" } }));
}

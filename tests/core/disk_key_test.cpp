// The disk a blocking call is keyed by, found through the links on its location's way: a folder
// of the test's own stands for the home disk, a tmpfs mounted in it for another disk, and a FUSE
// file system that never answers for a frozen network mount.

#include "core/runtime/disk_key.h"

#include "core/places/mount_index.h"

#include "tests/support/held_fuse.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmpfs_mount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

using namespace korvel;

namespace {

using LastLink = DiskKey::LastLink;

class DiskKeyWay : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        m_other = test::TmpfsMount::create(temp / "other", "1M", why);
        if (m_other) {
            std::filesystem::create_directory(temp / "frozen");
            m_frozen = test::HeldFuse::frozen(temp / "frozen", why);
        }
        if (!m_frozen)
            GTEST_SKIP() << why;
        temp.make_dir("home/docs");
        temp.write_file("home/docs/notes.txt", "notes");
        temp.make_dir("other/deep");
        link(temp / "frozen", "home/nas");
        link(temp / "other/deep", "home/far");
        link("chain-2", "home/chain");
        link(temp / "home/far", "home/chain-2");
        link("../other", "home/up");
        link(temp / "other/back", "home/round");
        link(temp / "home/docs", "other/back");
        link("loop-2", "home/loop");
        link("loop", "home/loop-2");
    }

    void link(std::string const& target, std::string const& where)
    {
        std::filesystem::create_symlink(target, temp / where);
    }

    // The disks whose calls the key of `location` goes through, as the blocking pool runs it:
    // its walk goes on among each disk's calls, up to the frozen disk, whose calls never end.
    std::vector<std::string> way_of(std::string const& location, LastLink last = LastLink::Followed)
    {
        auto key = DiskKey::of(location, last);
        std::vector<std::string> disks { key.disk() };
        while (key.disk() != temp / "frozen" && !key.walk_on())
            disks.push_back(key.disk());
        return disks;
    }

    // Lets the calls that wait on the frozen disk fail.
    void thaw() { m_frozen.reset(); }

    test::TempDir temp;

private:
    std::unique_ptr<test::TmpfsMount> m_other;
    std::unique_ptr<test::HeldCalls> m_frozen;
};

}

TEST_F(DiskKeyWay, ACallIsKeyedByTheDiskItsPathLandsOnEachLookUpMadeAmongTheCallsOfTheDiskItReads)
{
    auto home = places::MountIndex::of_process().disk_of(temp.path());
    auto other = temp / "other";
    auto frozen = temp / "frozen";
    ASSERT_NE(home, other);
    struct Case {
        char const* label;
        std::string location;
        LastLink last;
        std::vector<std::string> way;
    };
    std::vector<Case> const cases {
        { "a path without links", temp / "home/docs/notes.txt", LastLink::Followed, { home } },
        { "a path on another disk", temp / "other/deep", LastLink::Followed, { other } },
        { "a link to another disk", temp / "home/far/x", LastLink::Followed, { home, other } },
        { "a chain of links, one relative", temp / "home/chain/x", LastLink::Followed, { home, other } },
        { "a relative link with a dot-dot step", temp / "home/up/deep", LastLink::Followed, { home, other } },
        { "a link on another disk leading back", temp / "home/round/notes.txt", LastLink::Followed, { home, other, home } },
        { "a link into the frozen disk", temp / "home/nas/folder/inside.txt", LastLink::Followed, { home, frozen } },
        { "the frozen disk's own path, whose links are its to read", temp / "frozen/link/x", LastLink::Followed, { frozen } },
        { "a dot-dot step after a link, out of the frozen disk", temp / "home/nas/../home/docs", LastLink::Followed, { home } },
        { "a link as the last name", temp / "home/nas", LastLink::Followed, { home, frozen } },
        { "a link kept as the last name", temp / "home/nas", LastLink::Kept, { home } },
        { "a link kept, with a link before it", temp / "home/up/back", LastLink::Kept, { home, other } },
        { "a missing name", temp / "home/missing/x", LastLink::Followed, { home } },
        { "a missing name past a link", temp / "home/far/missing/x", LastLink::Followed, { home, other } },
        { "a name below a file", temp / "home/docs/notes.txt/x", LastLink::Followed, { home } },
        { "a loop of links", temp / "home/loop/x", LastLink::Followed, { home } },
    };
    // On a thread of its own: a walk that asked the frozen disk would never come back.
    auto ways = std::async(std::launch::async, [&] {
        std::vector<std::vector<std::string>> found;
        for (auto const& c : cases)
            found.push_back(way_of(c.location, c.last));
        return found;
    });
    if (ways.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "a walk asked the frozen disk";
        thaw();
    }
    auto found = ways.get();
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].label);
        EXPECT_EQ(found[index], cases[index].way);
    }
}

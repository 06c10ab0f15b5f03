// Listings of a folder whose open the kernel holds, as it holds a listing of a frozen network
// share, with the folder a disk of its own (bound onto itself in a mount namespace of the test's
// own): a few of them reach the kernel, the others wait for those, and those past the disk's queue
// are refused with the reason. However many there are, the commands on other disks answer, and the
// pool's threads stay few.

#include "core/runtime/runtime.h"

#include "tests/app/command_harness.h"
#include "tests/support/eventually.h"
#include "tests/support/fanotify_gate.h"
#include "tests/support/held_fuse.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmpfs_mount.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

using namespace korvel;

namespace {

Json list_args(std::string const& path)
{
    return Json { { "path", path }, { "sort", { { "key", "name" }, { "descending", false }, { "foldersFirst", true } } },
        { "showHidden", false } };
}

class HungListing : public test::HomeTest {
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        if (auto why = test::enter_own_mount_namespace(); !why.empty())
            GTEST_SKIP() << why;
    }
    void TearDown() override
    {
        // Before the folder goes: removing it through the mount would reach what the mount shows.
        for (auto const& point : m_mounted)
            ::umount2(point.c_str(), MNT_DETACH);
        HomeTest::TearDown();
    }

    // Makes the folder a disk of its own, as a share's mount point is.
    void own_disk(std::string const& folder)
    {
        ASSERT_EQ(::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
        m_mounted.push_back(folder);
    }

    test::CommandHarness harness;

private:
    std::vector<std::string> m_mounted;
};

}

TEST_F(HungListing, ListingsOfAFrozenDiskHoldOnlyItsOwnCallsAndThosePastItsQueueAreRefused)
{
    temp().make_dir("frozen");
    temp().write_file("frozen/inside.txt", "in");
    temp().make_dir("free");
    temp().write_file("free/notes.txt", "notes");
    own_disk(temp() / "frozen");
    std::string why;
    auto gate = test::FanotifyGate::hold_opens(temp() / "frozen", why);
    if (!gate)
        GTEST_SKIP() << "fanotify is unavailable: " << why;

    auto const& shape = blocking_pool().shape();
    // More than the pool has threads, and more than the disk's queue holds.
    auto kept = shape.per_disk + shape.disk_queue;
    auto refused_count = shape.size + 2;
    std::vector<std::shared_ptr<test::RecordingSink>> hung;
    for (std::size_t index = 0; index < kept + refused_count; ++index) {
        hung.push_back(std::make_shared<test::RecordingSink>());
        ASSERT_TRUE(harness.dispatch("list_dir", list_args(temp() / "frozen"), hung.back()));
    }
    ASSERT_TRUE(gate->wait_until_held(shape.per_disk)) << "the disk's first listings did not reach the kernel";

    // Those past the queue, once the disk's calls are found stuck: the latest to reach the pool,
    // which need not be the latest sent, as each request is a task of its own.
    auto answered = [&] {
        std::vector<std::shared_ptr<test::RecordingSink>> found;
        for (auto const& sink : hung) {
            if (sink->count() > 0)
                found.push_back(sink);
        }
        return found;
    };
    test::eventually([&] { return answered().size() >= refused_count; }, std::chrono::seconds(30));
    auto refused = answered();
    ASSERT_EQ(refused.size(), refused_count);
    for (auto const& sink : refused) {
        auto answer = sink->wait();
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value["message"], "The disk holding \u201C" + temp() / "frozen" + "\u201D is not answering");
    }
    auto listed = harness.call("list_dir", list_args(temp() / "free"));
    ASSERT_TRUE(listed.ok) << listed.value.dump();
    EXPECT_EQ(listed.value["entries"].size(), 1u);
    auto stat = harness.call("stat", { { "path", temp() / "free/notes.txt" } });
    EXPECT_TRUE(stat.ok) << stat.value.dump();
    auto text = harness.call("read_text", { { "path", temp() / "free/notes.txt" }, { "maxBytes", 100 } });
    EXPECT_TRUE(text.ok) << text.value.dump();
    EXPECT_EQ(text.value["text"], "notes");
    auto space = harness.call("disk_space", { { "path", temp() / "free" } });
    EXPECT_TRUE(space.ok && space.value.is_object()) << space.value.dump();
    EXPECT_EQ(answered().size(), refused_count) << "a held listing answered";
    EXPECT_EQ(blocking_pool().waiting_on(temp() / "frozen"), shape.disk_queue);
    // The stuck listings hold their disk's few threads; the others are the pool's own.
    EXPECT_LE(blocking_pool().thread_count(), shape.size + shape.per_disk);

    gate->release();
    for (auto const& sink : hung) {
        if (std::find(refused.begin(), refused.end(), sink) != refused.end())
            continue;
        auto answer = sink->wait();
        ASSERT_TRUE(answer.ok) << answer.value.dump();
        EXPECT_EQ(answer.value["entries"].size(), 1u);
    }
}

// Mounts made in the test program's own mount namespace (tests/own_mounts.cpp), which all its
// threads share: the runtime's threads, started with the harness before the case, see them.
class HungThroughLink : public test::HomeTest {
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        temp().make_dir("share");
        std::string why;
        frozen = test::HeldFuse::frozen(temp() / "share", why);
        if (!frozen)
            GTEST_SKIP() << why;
    }
    void TearDown() override
    {
        // Unmounted before the folder goes.
        frozen.reset();
        HomeTest::TearDown();
    }

    test::CommandHarness harness;
    // A share at temp()/share whose server never answers; once reset, its calls fail.
    std::unique_ptr<test::HeldCalls> frozen;
};

// A user's link into a network mount that froze (~/nas): the calls through it wait on that mount
// alone, never on the home disk that holds the link, however many of them there are.
TEST_F(HungThroughLink, CallsThroughALinkIntoAFrozenDiskHoldOnlyThatDisk)
{
    auto nas = home() + "/nas";
    ASSERT_EQ(::symlink((temp() / "share").c_str(), nas.c_str()), 0) << std::strerror(errno);
    temp().write_file("home/free/notes.txt", "notes");

    auto const& shape = blocking_pool().shape();
    std::vector<std::pair<std::string, Json>> const asked {
        { "list_dir", list_args(nas + "/folder") },
        { "read_text", { { "path", nas + "/notes.txt" }, { "maxBytes", 100 } } },
        { "details", { { "path", nas + "/image.png" } } },
        { "stat", { { "path", nas + "/notes.txt" } } },
    };
    std::vector<std::shared_ptr<test::RecordingSink>> hung;
    for (std::size_t index = 0; index < 300; ++index) {
        hung.push_back(std::make_shared<test::RecordingSink>());
        auto const& [name, args] = asked[index % asked.size()];
        ASSERT_TRUE(harness.dispatch(name, args, hung.back()));
    }
    auto refused_count = hung.size() - shape.per_disk - shape.disk_queue;
    auto answered = [&] {
        return std::count_if(hung.begin(), hung.end(), [](auto const& sink) { return sink->count() > 0; });
    };
    test::eventually([&] { return static_cast<std::size_t>(answered()) >= refused_count; }, std::chrono::seconds(30));
    ASSERT_EQ(static_cast<std::size_t>(answered()), refused_count);
    EXPECT_EQ(blocking_pool().stuck_on(temp() / "share"), shape.per_disk);
    EXPECT_EQ(blocking_pool().waiting_on(temp() / "share"), shape.disk_queue);

    auto listed = harness.call("list_dir", list_args(home() + "/free"));
    ASSERT_TRUE(listed.ok) << listed.value.dump();
    EXPECT_EQ(listed.value["entries"].size(), 1u);
    auto stat = harness.call("stat", { { "path", home() + "/free/notes.txt" } });
    EXPECT_TRUE(stat.ok) << stat.value.dump();
    auto text = harness.call("read_text", { { "path", home() + "/free/notes.txt" }, { "maxBytes", 100 } });
    EXPECT_EQ(text.value["text"], "notes") << text.value.dump();
    auto space = harness.call("disk_space", { { "path", home() } });
    EXPECT_TRUE(space.ok && space.value.is_object()) << space.value.dump();
    EXPECT_LE(blocking_pool().thread_count(), shape.size + shape.per_disk);
    for (std::size_t index = 0; index < hung.size(); ++index) {
        if (hung[index]->count() == 0)
            continue;
        std::string path = asked[index % asked.size()].second["path"];
        EXPECT_EQ(hung[index]->wait().value["message"], "The disk holding \u201C" + path + "\u201D is not answering");
    }

    // Once the share's connection is gone, every call answers, none with what it asked for.
    frozen.reset();
    for (auto const& sink : hung)
        EXPECT_FALSE(sink->wait().ok);
}

// The folder that holds the link (the home folder holding ~/nas) lists while the share is frozen:
// the link shows as a link whose target is unknown, as a broken one does, and a link into a disk
// that answers shows what it leads to.
TEST_F(HungThroughLink, AFolderHoldingALinkIntoAFrozenDiskListsWithTheLinksTargetUnknown)
{
    std::string why;
    temp().make_dir("usb");
    auto usb = test::TmpfsMount::create(temp() / "usb", "1M", why);
    if (!usb)
        GTEST_SKIP() << why;
    temp().make_dir("usb/photos");
    temp().write_file("usb/song.ogg", "12345");
    temp().write_file("home/notes.txt", "notes");
    for (auto const& [link, target] : std::vector<std::pair<std::string, std::string>> {
             { "nas", temp() / "share" },
             { "nas-folder", temp() / "share/folder" },
             { "photos", temp() / "usb/photos" },
             { "song.ogg", temp() / "usb/song.ogg" },
         })
        ASSERT_EQ(::symlink(target.c_str(), (home() + "/" + link).c_str()), 0) << std::strerror(errno);

    // Again and again, as a pane refreshes: none waits on the share.
    for (int round = 0; round < 3; ++round) {
        auto sink = std::make_shared<test::RecordingSink>();
        ASSERT_TRUE(harness.dispatch("list_dir", list_args(home()), sink));
        auto listed = sink->wait(std::chrono::seconds(20));
        ASSERT_TRUE(listed.ok) << listed.value.dump();
        std::map<std::string, Json> by_name;
        for (auto const& entry : listed.value["entries"])
            by_name[entry["name"]] = entry;
        for (auto const* name : { "nas", "nas-folder" }) {
            auto const& entry = by_name[name];
            EXPECT_EQ(entry["symlink"], true) << name;
            EXPECT_EQ(entry["kind"], "other") << name;
            EXPECT_EQ(entry["size"], 0) << name;
        }
        EXPECT_EQ(by_name["photos"]["kind"], "dir");
        EXPECT_EQ(by_name["photos"]["symlink"], true);
        EXPECT_EQ(by_name["song.ogg"]["kind"], "file");
        EXPECT_EQ(by_name["song.ogg"]["size"], 5);
        EXPECT_EQ(by_name["notes.txt"]["size"], 5);
    }
    frozen.reset();
}

// A favorite folder the user keeps on the share (~/Music into it): the sidebar still answers, in
// time, with that favorite in it, its folder not known to be there but not known to be gone.
TEST_F(HungThroughLink, PlacesAnswersWhileAFavoriteFolderLeadsIntoAFrozenDisk)
{
    temp().make_dir("home/Documents");
    for (auto const& [link, target] : std::vector<std::pair<std::string, std::string>> {
             { "Music", temp() / "share" },
             { "Videos", temp() / "share/folder" },
         })
        ASSERT_EQ(::symlink(target.c_str(), (home() + "/" + link).c_str()), 0) << std::strerror(errno);

    for (int round = 0; round < 2; ++round) {
        auto sink = std::make_shared<test::RecordingSink>();
        ASSERT_TRUE(harness.dispatch("places", Json::object(), sink));
        auto answer = sink->wait(std::chrono::seconds(20));
        ASSERT_TRUE(answer.ok) << answer.value.dump();
        std::vector<std::string> ids;
        for (auto const& favorite : answer.value["favorites"])
            ids.push_back(favorite["id"]);
        EXPECT_EQ(ids, (std::vector<std::string> { "home", "documents", "music", "videos" }));
    }
}

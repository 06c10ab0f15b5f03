// Paths whose way leads onto a FUSE folder whose lookups never come back, as on a share whose
// server stopped answering: following such a path waits on that folder alone.
#include "core/watch/dir_watcher.h"

#include "tests/core/watch/watch_recorder.h"
#include "tests/support/eventually.h"
#include "tests/support/held_fuse.h"
#include "tests/support/inotify_watches.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>

using namespace korvel;
using namespace std::chrono_literals;

namespace {

// Runs calls on threads of their own, so that one held by the frozen folder holds no test; each
// is waited for when the list goes, which is after the folder has been let go.
class Calls {
public:
    // Whether `call` came back within 20 seconds.
    bool answers(std::function<void()> call)
    {
        m_calls.push_back(std::async(std::launch::async, std::move(call)));
        return m_calls.back().wait_for(20s) == std::future_status::ready;
    }

private:
    std::vector<std::future<void>> m_calls;
};

}

TEST(DirWatcherFrozen, AWayOntoAFrozenFolderHoldsNoOtherPathNorItsOwnRelease)
{
    test::TempDir temp;
    temp.make_dir("share");
    temp.make_dir("healthy");
    temp.make_dir("other");
    std::filesystem::create_directory_symlink(temp / "healthy", temp / "link");
    std::filesystem::create_directory_symlink(temp / "healthy", temp / "moving");
    auto before = test::inotify_watches();
    test::Recorder recorder;
    auto watcher = DirWatcher::create(recorder.notify(), 50ms).release_value();
    Calls calls;
    std::string why;
    auto fuse = test::HeldFuse::mount(temp / "share", why);
    if (!fuse)
        GTEST_SKIP() << "FUSE is unavailable: " << why;
    ASSERT_OK(watcher->watch(temp / "link"));
    ASSERT_OK(watcher->watch(temp / "moving"));
    ASSERT_OK(watcher->watch(temp / "healthy"));

    // The link now leads into the frozen folder: following it waits in a lookup there.
    test::point_link(temp, "link", "share/inside");
    ASSERT_TRUE(fuse->wait_until_held(1));

    // Changes elsewhere are still reported, and another path is still followed where it leads.
    temp.write_file("healthy/new.txt", "x");
    EXPECT_TRUE(recorder.take_until(temp / "healthy"));
    test::point_link(temp, "moving", "other");
    EXPECT_TRUE(recorder.take_until(temp / "moving"));
    temp.write_file("other/new.txt", "x");
    EXPECT_TRUE(recorder.take_until(temp / "moving"));

    // Watching, and letting go of the path that leads into the frozen folder, wait on nothing.
    EXPECT_TRUE(calls.answers([&] { EXPECT_OK(watcher->watch(temp / "other")); }));
    EXPECT_TRUE(calls.answers([&] { watcher->unwatch(temp / "link"); }));

    // Once the folder answers, what waited on it finds the link let go: nothing of it stays.
    fuse->release();
    watcher->unwatch(temp / "moving");
    watcher->unwatch(temp / "healthy");
    watcher->unwatch(temp / "other");
    EXPECT_TRUE(test::eventually([&] { return test::inotify_watches() == before; }, 10s))
        << test::inotify_watches() - before << " watches left";
}

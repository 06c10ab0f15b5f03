// A pane's watch of a folder on a FUSE mount whose lookups never come back, as on a share whose
// server stopped answering: it holds its own command alone, never the other panes' watches nor
// the "dir-changed" events of their folders.
#include "app/watch/start_watching.h"

#include "tests/app/command_harness.h"
#include "tests/support/eventually.h"
#include "tests/support/held_fuse.h"
#include "tests/support/inotify_watches.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace korvel;
using namespace std::chrono_literals;

namespace {

class FrozenWatch : public test::HomeTest {
protected:
    Json watch_dir(std::string const& pane, std::string const& path) { return { { "pane", pane }, { "path", path } }; }

    // How many "dir-changed" events have named `path`.
    std::size_t changes_of(std::string const& path)
    {
        auto emitted = harness.app().emitted();
        return std::count_if(emitted.begin(), emitted.end(),
            [&](auto const& event) { return event.event == "dir-changed" && event.payload == path; });
    }

    test::CommandHarness harness;
};

}

TEST_F(FrozenWatch, AWatchHungOnAFrozenFolderLeavesEveryOtherWatchAnswering)
{
    temp().make_dir("share");
    temp().make_dir("left");
    temp().make_dir("right");
    auto left = temp() / "left";
    auto right = temp() / "right";
    harness.state().watchers = make_watchers(harness.app());
    std::string why;
    auto fuse = test::HeldFuse::mount(temp() / "share", why);
    if (!fuse)
        GTEST_SKIP() << "FUSE is unavailable: " << why;
    ASSERT_TRUE(harness.call("watch_dir", watch_dir("left", left)).ok);
    ASSERT_TRUE(harness.call("watch_dir", watch_dir("right", right)).ok);
    auto watched = test::inotify_watches();

    // The right pane shows a folder of the frozen mount: its watch waits in a lookup there.
    auto frozen = std::make_shared<test::RecordingSink>();
    ASSERT_TRUE(harness.dispatch("watch_dir", watch_dir("right", temp() / "share/inside"), frozen));
    ASSERT_TRUE(fuse->wait_until_held(1));

    // It goes back before that answer; every other watch answers, and changes are still told.
    auto back = harness.call("watch_dir", watch_dir("right", right));
    EXPECT_TRUE(back.ok && back.value.is_null()) << back.value.dump();
    auto repo = harness.call("watch_repo", { { "pane", "left" }, { "gitDir", left } });
    EXPECT_TRUE(repo.ok && repo.value.is_null()) << repo.value.dump();
    temp().write_file("right/new.txt", "x");
    EXPECT_TRUE(test::eventually([&] { return changes_of(right) > 0; }, 10s)) << "no dir-changed for the other folder";
    temp().write_file("left/new.txt", "x");
    EXPECT_TRUE(test::eventually([&] { return changes_of(left) > 0; }, 10s)) << "no dir-changed for the other pane";
    EXPECT_EQ(frozen->count(), 0u);

    // Once the mount answers, the late watch is dropped: the pane went back after asking for it.
    fuse->release();
    auto late = frozen->wait();
    EXPECT_TRUE(late.ok && late.value.is_null()) << late.value.dump();
    auto& watchers = *harness.state().watchers;
    EXPECT_EQ(watchers.watched(Watchers::Map::Folder, "right"), right);
    EXPECT_TRUE(harness.call("watch_repo", { { "pane", "left" }, { "gitDir", nullptr } }).ok);
    EXPECT_TRUE(test::eventually([&] { return test::inotify_watches() == watched; }, 10s))
        << test::inotify_watches() - watched << " watches more than the two panes' folders need";
    auto told = changes_of(right);
    temp().write_file("right/again.txt", "x");
    EXPECT_TRUE(test::eventually([&] { return changes_of(right) > told; }, 10s));
}

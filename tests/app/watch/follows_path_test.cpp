/*
 * Checks that a watch stays with a path even when renames or links make that path lead to another
 * folder. The pane lists its folder, asks for the watch, and lists again only when an event names
 * its path, so a change that goes unreported leaves it stale and the test runs out of time. Events
 * are queued by the watcher's callback and handled in until, on the test's own thread. The pane
 * must be built before the watchers, whose callback points back to it.
 */
#include "app/watch/watchers.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>

using namespace korvel;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// A pane as the page keeps it: it lists its folder, and lists and asks for the watch again only
// after a "dir-changed" for its path; a folder that no longer lists gives way to the nearest
// parent that does.
class PageLikePane {
public:
    explicit PageLikePane(std::string path) : m_path(std::move(path)) { }

    DirWatcher::Notify notify()
    {
        // Captures the pane itself, so the pane has to outlive the watcher that holds this
        // callback. It only queues the path; the listing is left to until.
        return [this](std::string const& path) {
            std::lock_guard guard(m_lock);
            m_events.push_back(path);
            m_arrived.notify_all();
        };
    }

    void show(Watchers& watchers)
    {
        m_watchers = &watchers;
        refresh();
    }

    // Handles the events until `done` holds (true) or 10 seconds pass.
    bool until(std::function<bool(PageLikePane const&)> const& done)
    {
        // One deadline covers the whole call, so a stream of unrelated events cannot extend it.
        auto deadline = std::chrono::steady_clock::now() + 10s;
        // Checked without the lock, since m_path and m_names are used only on the test's thread.
        // The queue alone is shared with the callback.
        while (!done(*this)) {
            std::unique_lock guard(m_lock);
            if (!m_arrived.wait_until(guard, deadline, [&] { return !m_events.empty(); }))
                return false;
            auto event = m_events.front();
            m_events.pop_front();
            // Released before refresh calls the watchers, so that their callback can queue further
            // events meanwhile.
            guard.unlock();
            // Events that name other paths are taken off the queue and have no effect.
            if (event == m_path)
                refresh();
        }
        return true;
    }

    std::string const& path() const { return m_path; }
    bool lists(std::string const& name) const { return m_names.contains(name); }

private:
    void refresh()
    {
        // Climbs one parent at a time until a folder lists: with g/p gone, g/p/c gives way to g.
        // The root ends the loop even if it fails, because its parent is itself.
        for (auto folder = fs::path(m_path);; folder = folder.parent_path()) {
            std::error_code failed;
            std::set<std::string> names;
            // The error_code forms report a missing folder through `failed` instead of throwing,
            // and an error halfway discards the names read so far.
            for (fs::directory_iterator entry(folder, failed), end; !failed && entry != end; entry.increment(failed))
                names.insert(entry->path().filename());
            if (!failed || folder == folder.root_path()) {
                m_path = folder;
                m_names = std::move(names);
                break;
            }
        }
        // Asked for again even when the path is unchanged, because the same path may now lead to a
        // different folder.
        m_watchers->update(Watchers::Map::Folder, "left", m_path);
    }

    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::deque<std::string> m_events;
    Watchers* m_watchers { nullptr };
    std::string m_path;
    std::set<std::string> m_names;
};

// mv {moved} {moved}.old && mkdir -p g/p/c, with "there" in it.
void remake_way(test::TempDir const& temp, std::string const& moved)
{
    // With "g/p" moved, the folder first shown lives on as g/p.old/c, and a watch tied to it would
    // hear nothing of the new g/p/c.
    fs::rename(temp / moved, temp / (moved + ".old"));
    temp.make_dir("g/p/c");
    temp.write_file("g/p/c/there", "");
}

void run(std::string const& command)
{
    // A failed assertion leaves only this function; the test that called it goes on.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

}

TEST(WatchFollowsItsPath, APaneHearsTheFolderItsPathLeadsToNow)
{
    // The pane shows `shown`; after `change` that path leads to a folder with "there" in it.
    struct Case {
        char const* label;
        char const* shown;
        void (*before)(test::TempDir const&);
        void (*change)(test::TempDir const&);
    };
    Case const cases[] = {
        { "its parent moved and made again", "g/p/c",
            [](auto const& temp) { temp.make_dir("g/p/c"); },
            [](auto const& temp) { remake_way(temp, "g/p"); } },
        { "its grandparent moved and made again", "g/p/c",
            [](auto const& temp) { temp.make_dir("g/p/c"); },
            [](auto const& temp) { remake_way(temp, "g"); } },
        { "a link pointed elsewhere with ln -sfn", "ln",
            [](auto const& temp) { fs::create_directory_symlink("old", temp / "ln"); },
            [](auto const& temp) { run("ln -sfn new " + (temp / "ln")); } },
        { "another link moved over it with mv -T", "ln",
            [](auto const& temp) { fs::create_directory_symlink("old", temp / "ln"); },
            [](auto const& temp) {
                fs::create_directory_symlink(temp / "new", temp / "ln2");
                // Without -T, mv would follow the existing link and put ln2 inside the folder it
                // leads to.
                run("mv -T " + (temp / "ln2") + " " + (temp / "ln"));
            } },
        { "a link in the middle of a chain pointed elsewhere", "ln",
            [](auto const& temp) {
                // The way is ln to links/first to mid to old. Only mid is replaced, so neither the
                // link shown nor the folder at the end changes itself.
                temp.make_dir("links");
                fs::create_directory_symlink("old", temp / "mid");
                fs::create_directory_symlink("../mid", temp / "links/first");
                fs::create_directory_symlink("links/first", temp / "ln");
            },
            [](auto const& temp) { run("ln -sfn new " + (temp / "mid")); } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir temp;
        temp.make_dir("old");
        temp.make_dir("new");
        temp.write_file("new/there", "");
        // Runs once "old" and "new" exist. The link cases start out at the empty "old", so "there"
        // can be listed only after the change.
        c.before(temp);
        auto shown = temp / c.shown;
        PageLikePane pane(shown);
        Watchers watchers { DirWatcher::create(pane.notify(), 50ms).release_value() };
        pane.show(watchers);

        // Runs on the thread that also refreshes, so the pane never lists the path while it is
        // half remade.
        c.change(temp);
        EXPECT_TRUE(pane.until([](auto const& pane) { return pane.lists("there"); }));
        // The watch has gone with the path: what is made there now is heard.
        std::ofstream(fs::canonical(shown) / "fresh").put('x');
        EXPECT_TRUE(pane.until([](auto const& pane) { return pane.lists("fresh"); }));
        // The pane must not have fallen back to a parent on the way.
        EXPECT_EQ(pane.path(), shown);
    }
}

TEST(WatchFollowsItsPath, APaneOnARemovedLinkLeavesIt)
{
    test::TempDir temp;
    temp.make_dir("target");
    fs::create_directory_symlink("target", temp / "ln");
    PageLikePane pane(temp / "ln");
    Watchers watchers { DirWatcher::create(pane.notify(), 50ms).release_value() };
    pane.show(watchers);

    // Removes the link and not its target. The folder still exists, but the path no longer leads
    // to it, so the pane climbs to the folder that held the link.
    fs::remove(temp / "ln");
    EXPECT_TRUE(pane.until([&](auto const& pane) { return pane.path() == temp.path(); }));
    // The watch has to move up along with the pane, not stay on the removed path.
    EXPECT_EQ(watchers.watched(Watchers::Map::Folder, "left"), temp.path());
}

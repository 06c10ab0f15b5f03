#pragma once

#include "core/watch/dir_watcher.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace korvel::test {

using namespace std::chrono_literals;

// Collects what the watcher reports.
class Recorder {
public:
    DirWatcher::Notify notify()
    {
        return [this](std::string const& path) {
            std::lock_guard guard(m_lock);
            m_paths.push_back(path);
            m_changed.notify_all();
        };
    }

    // A watched folder of the recorder's own. Its name sorts after the test's folders, so its
    // report comes last in a batch.
    void mark_in(DirWatcher& watcher, test::TempDir const& temp)
    {
        m_marks = temp / "~marks";
        temp.make_dir("~marks");
        EXPECT_OK(watcher.watch(m_marks));
    }

    // Waits for at least `count` reports, then for the report of a change made after them, which
    // comes after every report of what happened before it, and answers the texts reported, each
    // once: under load a burst may come in more than one batch, and the once-per-batch rule is
    // checked by the table test below.
    std::vector<std::string> wait_for(std::size_t count, std::chrono::milliseconds limit = 5s)
    {
        std::unique_lock guard(m_lock);
        m_changed.wait_for(guard, limit, [&] { return reported().size() >= count; });
        // One event, so one report: a folder made in it.
        std::filesystem::create_directory(m_marks + "/" + std::to_string(++m_marked));
        EXPECT_TRUE(m_changed.wait_for(guard, limit, [&] { return reported().size() < m_paths.size(); }));
        auto paths = reported();
        m_paths.clear();
        std::sort(paths.begin(), paths.end());
        paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
        return paths;
    }

    // Waits until `path` is reported (true), then forgets everything reported so far; `before`
    // gets every text reported until then, in order.
    bool take_until(std::string const& path, std::vector<std::string>* before = nullptr)
    {
        std::unique_lock guard(m_lock);
        bool seen = m_changed.wait_for(guard, 10s, [&] { return std::count(m_paths.begin(), m_paths.end(), path) > 0; });
        if (before)
            *before = m_paths;
        m_paths.clear();
        return seen;
    }

private:
    std::vector<std::string> reported() const
    {
        std::vector<std::string> paths;
        std::copy_if(m_paths.begin(), m_paths.end(), std::back_inserter(paths), [&](auto const& path) { return path != m_marks; });
        return paths;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_paths;
    std::string m_marks;
    int m_marked { 0 };
};

// Points the link `link` of `temp` at its folder `target`, made anew.
inline void point_link(test::TempDir const& temp, std::string const& link, std::string const& target)
{
    std::filesystem::remove(temp / link);
    std::filesystem::create_directory_symlink(temp / target, temp / link);
}

// How often the watcher's own thread has gone to sleep and been woken: its voluntary context
// switches, read from the kernel's record of the thread named "korvel-watch".
inline long watcher_wakeups()
{
    for (auto const& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name != "korvel-watch")
            continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:"))
                return std::stol(line.substr(line.find(':') + 1));
        }
    }
    return -1;
}

}

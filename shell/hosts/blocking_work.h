#pragma once

#include <functional>
#include <string>

namespace korvel::shell {

// How the hosts run work that may block on a file system (opening and reading local files for
// pages) and work that only computes. The program provides it: the shell knows nothing of files,
// and the program holds the calls on a disk that stops answering with each other, so that a
// frozen share's files hold up no other file, page or listing.
class BlockingWork {
public:
    virtual ~BlockingWork() = default;

    // Runs `work` on another thread, among the calls on the disk that holds `path`. When that
    // disk's calls are stuck and too many wait for it, `refused` runs instead, with the text
    // that says so; either may run on any thread.
    virtual void run_at(std::string const& path, std::function<void()> work, std::function<void(std::string)> refused) = 0;

    // Runs `work`, which touches no file, on another thread that never waits for a disk.
    virtual void compute(std::function<void()> work) = 0;
};

}

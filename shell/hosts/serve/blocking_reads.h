#pragma once

#include "shell/hosts/blocking_work.h"

#include <functional>
#include <memory>
#include <string>

namespace korvel::shell::serve {

// Runs file reads for pages off the host's loop, through the program's blocking work (see
// BlockingWork): a read that never returns (a hung network mount, a stuck FUSE file) holds up only
// the reads of its own disk, and the loop keeps serving. Each job hands its result back with
// `deliver`, which posts to the loop unless the reads have been shut down; so a job that ends after
// the host has gone touches nothing of it.
class BlockingReads {
public:
    using Post = std::function<void(std::function<void()>)>;
    BlockingReads(std::shared_ptr<BlockingWork> work, Post post);
    // Stops delivering, without waiting for the jobs under way: one may be stuck in a read for good.
    ~BlockingReads();
    BlockingReads(BlockingReads const&) = delete;
    BlockingReads& operator=(BlockingReads const&) = delete;

    class Deliver {
    public:
        // Runs `done` on the loop, or drops it once the reads have been shut down.
        void operator()(std::function<void()> done) const;

        struct Shared;

    private:
        friend class BlockingReads;
        explicit Deliver(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) { }
        std::shared_ptr<Shared> m_shared;
    };
    using Job = std::function<void(Deliver const&)>;

    // Runs `job`, which reads `path`, among the reads of its disk. When that disk has stopped
    // answering and too many wait for it, `refused` runs on the loop instead, with the text to
    // answer.
    void run_at(std::string const& path, Job job, std::function<void(std::string)> refused);
    // Runs `job`, which reads no file, where no read of a disk holds it up.
    void compute(Job job);

private:
    std::shared_ptr<BlockingWork> m_work;
    std::shared_ptr<Deliver::Shared> m_shared;
};

}

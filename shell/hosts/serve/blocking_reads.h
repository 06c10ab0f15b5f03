#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace korvel::shell::serve {

// Runs file reads for pages off the serve loop, at most `threads` at once; the rest wait their
// turn. A read that never returns (a hung network mount, a stuck FUSE file) holds one thread and
// nothing else: the loop keeps serving. Each job hands its result back with `deliver`, which
// posts to the loop unless the reads have been shut down; so a job that ends after the host has
// gone touches nothing of it.
class BlockingReads {
public:
    using Post = std::function<void(std::function<void()>)>;
    BlockingReads(std::size_t threads, Post post);
    // Lets go of the threads without waiting for them: one may be stuck in a read for good.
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

    // Queues `job`, which runs on a read thread and delivers what it read.
    void run(std::function<void(Deliver const&)> job);

private:
    std::shared_ptr<Deliver::Shared> m_shared;
};

}

#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace korvel::shell::serve {

// How many reads run at once, and when a read counts as hung.
struct ReadLimits {
    // Reads that run at once; the rest wait their turn.
    std::size_t threads { 4 };
    // A read that has run this long is taken for hung: it no longer counts among `threads`, and
    // another thread takes the next read. A read of a local disk takes a few milliseconds; one
    // that takes a tenth of a second most likely waits on a hung file system.
    std::chrono::milliseconds stuck_after { 100 };
    // Threads there may be at all, hung ones included.
    std::size_t most_threads { 64 };
};

// How the reads of local files for pages run in either host.
inline constexpr ReadLimits local_reads {};

// Runs file reads for pages off the host's loop. A read that never returns (a hung network mount,
// a stuck FUSE file) holds its own thread and nothing else: the loop keeps serving, and so do the
// reads of other files. Each job hands its result back with `deliver`, which posts to the loop
// unless the reads have been shut down; so a job that ends after the host has gone touches nothing
// of it.
class BlockingReads {
public:
    using Post = std::function<void(std::function<void()>)>;
    BlockingReads(ReadLimits limits, Post post);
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

    // The threads there are now, reading or waiting for a read.
    std::size_t threads() const;

private:
    std::shared_ptr<Deliver::Shared> m_shared;
};

}

#pragma once

#include "core/entry/metadata.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace korvel {

// Where a few paths lead (the links of a listing, the user's favorite folders), when any of them
// may lead onto a disk that stopped answering (~/nas into a frozen network share). A path whose
// way stays on the disk of the caller's own blocking call is followed at once (most links of a
// listing lead beside themselves: the kernel answers that in one look-up that may not leave the
// folder's mount); any other is followed among its own disk's calls on the blocking pool, so that
// a frozen share holds only its own calls and never the caller's. The caller waits for those at
// most `patience` from the first; one that has not answered by then is not known. Safe to use
// from several threads at once.
class PathTargets {
public:
    explicit PathTargets(std::chrono::milliseconds patience);

    struct Target {
        enum class Is { Found, Missing, NotKnown, Waiting };
        Is is { Is::NotKnown };
        std::optional<Metadata> metadata; // Found: what the path leads to.
        std::size_t ticket { 0 };         // Waiting: for `answer`, once `wait` has returned.
    };
    // Where the link `name` in the open `folder`, whose path is `path`, leads.
    Target follow(int folder, char const* name, std::string const& path);
    // Where `path` leads.
    Target follow(std::string const& path);

    // Until every path sent to its disk has answered, or the patience has passed.
    void wait();
    // What a Waiting path led to: Found, Missing, or NotKnown when its disk did not answer in time.
    Target answer(std::size_t ticket) const;

private:
    using Clock = std::chrono::steady_clock;
    // Shared with the calls on the pool, which may answer after the caller has gone.
    struct Answers {
        std::mutex mutex;
        std::condition_variable answered;
        std::deque<Target> targets;
        std::size_t pending { 0 };
    };

    Target elsewhere(std::string const& path);

    // The disk of the caller's call, and whether it is a mount of its own.
    std::string m_disk;
    bool m_within_mount { false };
    std::chrono::milliseconds m_patience;
    std::shared_ptr<Answers> m_answers;
    std::optional<Clock::time_point> m_until;
};

}

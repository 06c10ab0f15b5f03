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

// Where the links of one listing lead. A link whose way stays on the disk of the listing's own
// call is followed at once (most links lead beside themselves: the kernel answers that in one
// look-up that may not leave the folder's mount); one that leads onto another disk (~/nas into a network share) is
// followed among that disk's calls on the blocking pool, so that a frozen share holds only its own
// calls and never the listing of the folder that holds the link. The listing waits for those at
// most `patience` from the first, and lists a target that has not answered as unknown, as it
// lists a broken link. Safe to use from the listing's threads at once.
class LinkTargets {
public:
    explicit LinkTargets(std::chrono::milliseconds patience = std::chrono::seconds(1));

    // Where the link `name` in `folder`, whose path is `path`, leads: known now (null: broken, or
    // its disk is not answering), or a ticket for `answer` once `wait` has returned.
    struct Followed {
        std::optional<Metadata> target;
        std::optional<std::size_t> ticket;
    };
    Followed follow(int folder, char const* name, std::string const& path);

    // Until every link sent to its disk has answered, or the patience has passed.
    void wait();
    // What a ticket's link led to; none when it is broken or its disk did not answer in time.
    std::optional<Metadata> answer(std::size_t ticket) const;

private:
    using Clock = std::chrono::steady_clock;
    // Shared with the calls on the pool, which may answer after the listing has gone.
    struct Answers {
        std::mutex mutex;
        std::condition_variable answered;
        std::deque<std::optional<Metadata>> targets;
        std::size_t pending { 0 };
    };

    // The disk of the listing's call, and whether it is a mount of its own.
    std::string m_disk;
    bool m_within_mount { false };
    std::chrono::milliseconds m_patience;
    std::shared_ptr<Answers> m_answers;
    std::optional<Clock::time_point> m_until;
};

}

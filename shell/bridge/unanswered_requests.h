#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace korvel::shell {

// The requests of one page that wait for their answer, each with the moment it started. Shared by
// the page and the reply handles of its requests, which may outlive it; used from any thread.
class UnansweredRequests {
public:
    using Clock = std::chrono::steady_clock;

    struct Counts {
        std::size_t all { 0 };
        // Those that started at the moment asked about or later.
        std::size_t since { 0 };
        // When the first of those started.
        std::optional<Clock::time_point> first_since;
    };

    // Counts a request that starts now; answers its number, for `answered`.
    std::uint64_t started();
    void answered(std::uint64_t request);
    Counts counts(Clock::time_point since) const;

private:
    mutable std::mutex m_mutex;
    // By number, which is also the order in which they started.
    std::map<std::uint64_t, Clock::time_point> m_started;
    std::uint64_t m_next { 0 };
};

}

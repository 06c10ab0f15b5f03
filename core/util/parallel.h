#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace korvel {

// Runs body(0) .. body(count - 1), each on a thread of its own but the first, which runs on the
// caller's. Where a thread cannot be started, its part runs on the caller's thread instead.
template<typename Body>
void run_in_parallel(std::size_t count, Body const& body)
{
    std::vector<std::thread> helpers;
    helpers.reserve(count);
    for (std::size_t part = 1; part < count; ++part) {
        try {
            helpers.emplace_back([&body, part] { body(part); });
        } catch (std::exception const&) {
            body(part);
        }
    }
    body(0);
    for (auto& helper : helpers)
        helper.join();
}

// How many parts a large piece of work is split into: the hardware's threads, at most `limit`.
inline std::size_t parallel_parts(std::size_t limit = 8)
{
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, limit);
}

}

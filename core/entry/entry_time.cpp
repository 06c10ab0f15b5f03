/*
 * Converts a file time to whole milliseconds, answering none where the arithmetic would overflow.
 * The nanoseconds are first brought into the range from 0 to 999,999,999; times from the epoch on
 * are then converted directly, earlier ones by their distance back to it.
 */
#include "core/entry/entry_time.h"

namespace korvel {

namespace {

constexpr std::int64_t nanoseconds_per_second = 1'000'000'000;
constexpr std::int64_t nanoseconds_per_millisecond = 1'000'000;

std::optional<std::int64_t> whole_milliseconds(std::int64_t seconds, std::int64_t nanoseconds)
{
    std::int64_t milliseconds = 0;
    if (__builtin_mul_overflow(seconds, 1000, &milliseconds))
        return std::nullopt;
    if (__builtin_add_overflow(milliseconds, nanoseconds / nanoseconds_per_millisecond, &milliseconds))
        return std::nullopt;
    return milliseconds;
}

}

std::optional<std::int64_t> milliseconds_since_epoch(FileTime time)
{
    auto seconds = time.seconds;
    auto nanoseconds = time.nanoseconds;
    // Some systems write a time just before the epoch as whole seconds and negative nanoseconds.
    if (nanoseconds < 0 && nanoseconds > -nanoseconds_per_second && seconds <= 0) {
        // Borrows one second: 0 s and -500,000,000 ns become -1 s and 500,000,000 ns, the same
        // moment.
        if (__builtin_sub_overflow(seconds, 1, &seconds))
            return std::nullopt;
        nanoseconds += nanoseconds_per_second;
    }
    if (nanoseconds < 0 || nanoseconds >= nanoseconds_per_second)
        return std::nullopt;
    if (seconds >= 0)
        return whole_milliseconds(seconds, nanoseconds);

    // Before the epoch: measure the distance back to it, so the result rounds toward zero.
    std::int64_t back_seconds = 0;
    std::int64_t back_nanoseconds = 0;
    if (nanoseconds == 0) {
        if (__builtin_sub_overflow(std::int64_t { 0 }, seconds, &back_seconds))
            return std::nullopt;
    } else {
        // For -2 s and 999,500,000 ns the distance is 1 s and 500,000 ns, which gives 1000 and so
        // -1000. Adding 1 before negating keeps the smallest 64-bit value from overflowing.
        back_seconds = -(seconds + 1);
        back_nanoseconds = nanoseconds_per_second - nanoseconds;
    }
    auto back = whole_milliseconds(back_seconds, back_nanoseconds);
    if (!back)
        return std::nullopt;
    return -*back;
}

}

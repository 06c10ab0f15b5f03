/*
 * Lets a test make the nth coming write fail, using process-wide atomics that the writing code
 * polls.
 */
#include "core/ops/faults.h"

#if defined(KORVEL_TEST_OVERRIDES)

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace korvel::ops::faults {

namespace {

std::atomic<int> writes_left { 0 };
std::atomic<int> fault { 0 };
std::atomic<bool> no_exchange { false };
std::atomic<bool> no_unnamed { false };

}

void fail_write(int nth, int error)
{
    fault = error;
    // Set after the error, so a thread that sees the new count also sees its error.
    writes_left = nth;
}

void refuse_exchange(bool refuse)
{
    no_exchange = refuse;
}

bool exchange_refused()
{
    return no_exchange.load();
}

void refuse_unnamed(bool refuse)
{
    no_unnamed = refuse;
}

bool unnamed_refused()
{
    return no_unnamed.load();
}

bool copies_held()
{
    static char const* const gate = std::getenv("KORVEL_TEST_HOLD_COPIES");
    return gate && *gate && ::access(gate, F_OK) == 0;
}

int next_write_fault()
{
    if (writes_left.load() <= 0)
        return 0;
    // After fail_write(3, e) the calls answer 0, 0, e, then 0 again.
    return --writes_left == 0 ? fault.load() : 0;
}

}

#endif

#pragma once

namespace korvel::ops::faults {

#if defined(KORVEL_TEST_OVERRIDES)
// Test builds only: the engine's `nth` write from now on (a clone, one kernel copy call or one
// streamed write) fails with `error`; 0 turns it off. Process-wide.
void fail_write(int nth, int error);
// The error the write about to be made is to fail with, or 0.
int next_write_fault();
// Test builds only: while set, swapping two names is refused as by a file system without it.
void refuse_exchange(bool refuse);
bool exchange_refused();
#else
inline int next_write_fault() { return 0; }
inline bool exchange_refused() { return false; }
#endif

}

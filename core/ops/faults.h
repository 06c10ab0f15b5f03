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
// Test builds only: while set, unnamed files are refused as by a file system without them.
void refuse_unnamed(bool refuse);
bool unnamed_refused();
// Test builds only: true while the file that KORVEL_TEST_HOLD_COPIES names exists, so that a test
// of another process can keep a copy running for as long as it needs one.
bool copies_held();
#else
inline int next_write_fault() { return 0; }
inline bool exchange_refused() { return false; }
inline bool unnamed_refused() { return false; }
inline bool copies_held() { return false; }
#endif

}

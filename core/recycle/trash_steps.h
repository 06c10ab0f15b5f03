#pragma once

namespace korvel::recycle {

// The moments of a move to the Trash at which a kill leaves something different behind.
enum class TrashStep {
    Noted,    // The note of the record is written; the record is not reserved yet.
    Reserved, // The record is reserved, still empty.
    Written,  // The record is whole; the item has not moved.
    Moved,    // The item is in the trash; the note is still there.
};

#if defined(KORVEL_TEST_OVERRIDES)
// Test builds only: kills this process at `step` when KORVEL_TEST_KILL_TRASH names it ("noted",
// "reserved", "written" or "moved"), so that a test, or a test of the whole program, finds what a
// kill there leaves.
void reach(TrashStep step);
#else
inline void reach(TrashStep) { }
#endif

}

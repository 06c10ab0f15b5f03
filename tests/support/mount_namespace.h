#pragma once

#include <string>

namespace korvel::test {

// Gives the calling thread a mount namespace of its own in which every mount is private: what a
// test mounts there reaches nothing of the machine's, and goes with the thread's namespace. Threads
// and processes the caller starts afterwards share it; others (a pool started before) do not.
// Every test program takes one at start (tests/own_mounts.cpp); a case that needs one of its own
// (its own mounts seen by none of the program's other threads) calls it again in a process of its
// own (test::ChildCase), since the process is not the same afterwards. Answers "" when done, or why it cannot be (not root, no namespaces here).
std::string enter_own_mount_namespace();

}

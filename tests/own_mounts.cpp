// Compiled into every test program: before any test or thread starts, the program takes a mount
// namespace of its own in which every mount is private. What a test mounts, and what the helpers it
// starts (GVfs's FUSE daemon among them) mount, then reaches nothing of the machine's, and goes with
// the program even when a test fails before it unmounts.
#include "tests/support/mount_namespace.h"

namespace {

// Without root there is no namespace to take, and no test can mount either: those skip.
[[maybe_unused]] bool const entered = korvel::test::enter_own_mount_namespace().empty();

}

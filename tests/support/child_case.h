#pragma once

// Cases that run only in a child run of the test program, which a parent test starts in a setting
// of its own (a private session bus, a mount namespace). Their suites' names end in "Child":
// CTest does not list them, and run by hand outside their parent they skip.

#include <string>
#include <vector>

namespace korvel::test {

// True in the child that a parent started for the case `name`.
bool is_child_case(char const* name);
// Tells the parent that the case `name` ran to its end.
void report_child_ran(char const* name);
// The environment entries that start the child of the case `name`; it reports to the file `ran`.
std::vector<std::string> child_environment(char const* name, std::string const& ran);
// This test program, for the parent to run again.
std::string self_program();

}

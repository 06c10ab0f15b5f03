#pragma once

// Cases that run only in a child run of the test program, which a parent test starts in a setting
// of its own (a private session bus, a mount namespace). Their suites' names end in "Child":
// CTest does not list them, and run by hand outside their parent they skip.

#include <gtest/gtest.h>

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

// A case that changes the test process for good (a mount namespace entered, a mount made), run
// in a process of its own so that the cases after it find the process as it was. Its suite's name
// ends in "Child"; outside the child run_in_child starts for it, it skips. A fixture that
// overrides SetUp calls ChildCase::SetUp first and stops when it skipped; one that overrides
// TearDown calls ChildCase::TearDown last.
class ChildCase : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Runs the ChildCase `name` ("SuiteChild.Case") alone in a child run of this program and makes
// its end this case's: a failure there fails here, with the child's output, and a skip there skips
// here, with its reason.
void run_in_child(std::string const& name);

}

// A case of `suite` that is the ChildCase `suite`Child.`name`, run in a process of its own.
#define KORVEL_CHILD_TEST(suite, name) \
    TEST(suite, name) { ::korvel::test::run_in_child(#suite "Child." #name); }

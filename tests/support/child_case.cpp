/*
 * Runs a test case in a process of its own and brings its result back to the test that started it.
 * run_in_child starts this same program with a filter for one case and two environment variables:
 * the name of the case and a file for its result. In the child, ChildCase sees its name and lets
 * the body run, then TearDown writes passed, failed or skipped to the file. In an ordinary run the
 * variable does not match, so the case skips itself.
 */
#include "tests/support/child_case.h"

#include "core/util/process.h"

#include "tests/support/temp_dir.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace korvel::test {

namespace {

constexpr char const* case_variable = "KORVEL_TEST_CHILD";
// Where a child writes the name of its case once the case has run to its end.
constexpr char const* ran_variable = "KORVEL_TEST_CHILD_RAN";

// How a ChildCase ended, as its child writes it for the parent.
constexpr char const* passed = "passed";
// The newline separates the mark from the reason that follows it.
constexpr char const* skipped = "skipped\n";
constexpr char const* failed = "failed";

// Longer than any case takes, shorter than CTest waits for the parent.
constexpr std::chrono::minutes child_time_limit { 4 };

std::string current_case()
{
    auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

std::string skip_reason()
{
    auto const* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result->total_part_count(); ++i) {
        auto const& part = result->GetTestPartResult(i);
        if (part.skipped())
            return part.message();
    }
    return "";
}

void write_end(std::string const& text)
{
    // Without the variable, as in an ordinary run, nothing is written.
    if (char const* path = std::getenv(ran_variable))
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}

bool is_child_case(char const* name)
{
    char const* value = std::getenv(case_variable);
    return value && std::string(value) == name;
}

void report_child_ran(char const* name) { write_end(name); }

std::vector<std::string> child_environment(char const* name, std::string const& ran)
{
    return { std::string(case_variable) + "=" + name, std::string(ran_variable) + "=" + ran };
}

// The link is resolved here, since /proc/self/exe would name a different program once another
// process looked at it.
std::string self_program() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

void ChildCase::SetUp()
{
    auto name = current_case();
    if (!is_child_case(name.c_str())) {
        auto parent = name;
        // Turns "FooChild.Bar" into "Foo.Bar", keeping the dot. The suite's name must end in
        // "Child", or erase throws.
        parent.erase(parent.find("Child."), 5);
        GTEST_SKIP() << "runs in a process of its own, started by " << parent;
    }
}

void ChildCase::TearDown()
{
    // TearDown also runs after a skip in SetUp, so a case that was not meant to run has to be left
    // out here.
    if (!is_child_case(current_case().c_str()))
        return;
    if (IsSkipped())
        write_end(skipped + skip_reason());
    else
        write_end(HasFailure() ? failed : passed);
}

void run_in_child(std::string const& name)
{
    TempDir folder;
    auto ran = folder / "ran";
    auto run = run_tool({ self_program(), "--gtest_filter=" + name },
        { .environment = child_environment(name.c_str(), ran), .timeout = child_time_limit });
    // An error means that the tool gave no result at all; a case that fails shows up in the exit
    // status below.
    ASSERT_FALSE(run.is_error()) << name << " could not be run: " << run.error().message();
    auto const& output = run.value();
    auto end = read_file(ran);
    // Passes the child's skip on to the calling test, which is marked as skipped too, though only
    // this function returns.
    if (end.starts_with(skipped))
        GTEST_SKIP() << end.substr(std::string_view(skipped).size());
    // Both conditions are needed. A filter that matches no test can exit with 0 but leaves the
    // file empty, and a crash after TearDown leaves "passed" with a bad status.
    EXPECT_TRUE(end == passed && output.status == 0)
        << name << (end.empty() ? " never ran to its end" : " failed") << " in its own process (exit status "
        << output.status << "):\n" << output.out << output.err;
}

}

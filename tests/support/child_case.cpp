#include "tests/support/child_case.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace korvel::test {

namespace {

constexpr char const* case_variable = "KORVEL_TEST_CHILD";
// Where a child writes the name of its case once the case has run to its end.
constexpr char const* ran_variable = "KORVEL_TEST_CHILD_RAN";

}

bool is_child_case(char const* name)
{
    char const* value = std::getenv(case_variable);
    return value && std::string(value) == name;
}

void report_child_ran(char const* name)
{
    if (char const* path = std::getenv(ran_variable))
        std::ofstream(path, std::ios::binary | std::ios::trunc) << name;
}

std::vector<std::string> child_environment(char const* name, std::string const& ran)
{
    return { std::string(case_variable) + "=" + name, std::string(ran_variable) + "=" + ran };
}

std::string self_program() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

}

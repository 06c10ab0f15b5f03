/*
 * Checks which shells are offered and in what order: the login shell, then SHELL, then zsh, bash
 * and sh, without repeats. The table passes both inputs to shell_candidates directly, while the
 * last test lets shells() read them from the running system.
 */
#include "core/pty/shells.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvel::pty {
namespace {

// Checks on the way that each candidate is started with just "-l", so the callers need to compare
// nothing but the paths.
std::vector<std::string> programs(std::vector<ShellCandidate> const& candidates)
{
    std::vector<std::string> out;
    for (auto const& candidate : candidates) {
        EXPECT_EQ(candidate.arguments, std::vector<std::string> { "-l" }) << candidate.program;
        out.push_back(candidate.program);
    }
    return out;
}

TEST(Shells, ListsTheLoginShellThenSHELLThenTheStandardOnes)
{
    using List = std::vector<std::string>;
    struct Case {
        char const* label;
        std::optional<std::string> login;
        std::optional<std::string> variable;
        List expected;
    };
    // In the row with the empty login shell, "" is dropped, /bin/bash from SHELL comes first, and
    // bash is not listed again after zsh.
    Case const cases[] = {
        { "both zsh", "/bin/zsh", "/bin/zsh", { "/bin/zsh", "/bin/bash", "/bin/sh" } },
        { "fish, SHELL unset", "/usr/local/bin/fish", std::nullopt,
            { "/usr/local/bin/fish", "/bin/zsh", "/bin/bash", "/bin/sh" } },
        { "empty login shell", "", "/bin/bash", { "/bin/bash", "/bin/zsh", "/bin/sh" } },
        { "no record, no SHELL", std::nullopt, std::nullopt, { "/bin/zsh", "/bin/bash", "/bin/sh" } },
        { "two others", "/usr/bin/fish", "/opt/bin/nu",
            { "/usr/bin/fish", "/opt/bin/nu", "/bin/zsh", "/bin/bash", "/bin/sh" } },
        // An account without a log-in shell still gets a terminal.
        { "nologin, SHELL bash", "/usr/sbin/nologin", "/bin/bash", { "/bin/bash", "/bin/zsh", "/bin/sh" } },
        { "false, SHELL nologin", "/bin/false", "/sbin/nologin", { "/bin/zsh", "/bin/bash", "/bin/sh" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(programs(shell_candidates(c.login, c.variable)), c.expected);
    }
}

TEST(Shells, ReadsTheUserRecordAndSHELL)
{
    char const* old = std::getenv("SHELL");
    // Copied because the setenv below may invalidate the pointer that getenv returned.
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("SHELL", "/opt/korvel-test/shell", 1);
    auto list = programs(shells());
    if (saved)
        ::setenv("SHELL", saved->c_str(), 1);
    else
        ::unsetenv("SHELL");

    // Comes after SHELL is restored, since a failing ASSERT leaves the test at once. Four is the
    // test's shell plus the three standard ones; another login shell can add a fifth.
    ASSERT_GE(list.size(), 4u);
    EXPECT_NE(std::find(list.begin(), list.end(), "/opt/korvel-test/shell"), list.end());
    EXPECT_EQ(list.back(), "/bin/sh");
}

}
}

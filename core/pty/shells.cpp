#include "core/pty/shells.h"

#include "core/util/utf8.h"

#include <algorithm>
#include <cstdlib>
#include <pwd.h>
#include <string_view>
#include <unistd.h>

namespace korvel::pty {

namespace {

std::optional<std::string> login_shell_of_real_user()
{
    // The buffer size is the usual sysconf(_SC_GETPW_R_SIZE_MAX) answer; a record that does not
    // fit only loses the login shell.
    std::string buffer(4096, '\0');
    passwd record { };
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &record, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    if (!record.pw_shell)
        return std::nullopt;
    return lossy_utf8(record.pw_shell);
}

std::optional<std::string> shell_variable()
{
    char const* value = std::getenv("SHELL");
    if (!value || !is_valid_utf8(value))
        return std::nullopt;
    return std::string(value);
}

// A "shell" that only says the account is closed and exits (nologin, false) starts without a
// failure, so it would end the terminal at once; the next candidate is tried instead.
bool refuses_log_in(std::string_view program)
{
    auto slash = program.rfind('/');
    auto name = slash == std::string_view::npos ? program : program.substr(slash + 1);
    return name == "nologin" || name == "false";
}

}

std::vector<ShellCandidate> shell_candidates(std::optional<std::string> const& login_shell,
    std::optional<std::string> const& shell_variable)
{
    std::vector<std::string> programs;
    auto take = [&](std::string const& program) {
        if (program.empty() || refuses_log_in(program) || std::find(programs.begin(), programs.end(), program) != programs.end())
            return;
        programs.push_back(program);
    };
    if (login_shell)
        take(*login_shell);
    if (shell_variable)
        take(*shell_variable);
    for (char const* standard : { "/bin/zsh", "/bin/bash", "/bin/sh" })
        take(standard);

    std::vector<ShellCandidate> candidates;
    for (auto& program : programs)
        candidates.push_back({ std::move(program), { "-l" } });
    return candidates;
}

std::vector<ShellCandidate> shells()
{
    return shell_candidates(login_shell_of_real_user(), shell_variable());
}

}

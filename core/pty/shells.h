#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvel::pty {

struct ShellCandidate {
    std::string program;
    std::vector<std::string> arguments;

    bool operator==(ShellCandidate const&) const = default;
};

// The shells to try, in order: the login shell, then SHELL, then whichever of /bin/zsh, /bin/bash
// and /bin/sh are not named yet; empty and repeated values are skipped. Each starts with "-l".
std::vector<ShellCandidate> shell_candidates(std::optional<std::string> const& login_shell,
    std::optional<std::string> const& shell_variable);

// shell_candidates of the real user's database record and the SHELL variable. Never fails: a
// record that cannot be read or a missing SHELL only shortens the list.
std::vector<ShellCandidate> shells();

}

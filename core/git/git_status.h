#pragma once

#include "core/error/result.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace korvel::git {

// Ordered: when several apply to one child, the higher one wins.
enum class GitState : std::uint8_t {
    Ignored,
    Untracked,
    Renamed,
    Added,
    Modified,
    Conflicted,
};

char const* git_state_name(GitState state);

struct GitStatus {
    std::string root;    // The work tree, links resolved.
    std::string git_dir; // libgit2's form, without trailing separators.
    std::string branch;
    bool detached { false };
    std::size_t ahead { 0 };
    std::size_t behind { 0 };
    std::map<std::string, GitState> entries; // Direct child name to its state.
};

// The git state of the folder `path` and of its direct children, read anew. None when the folder
// is in no work tree (also a bare repository, one that cannot be opened, such as one another user
// owns, or a path inside ".git"). Fails with the I/O error when the work tree or the path cannot be
// resolved, and with "Could not read the git status: …" when libgit2 cannot read the status.
Result<std::optional<GitStatus>> git_status(std::string const& path);

}

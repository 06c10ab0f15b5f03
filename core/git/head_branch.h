#pragma once

#include <git2.h>

#include <cstddef>
#include <optional>
#include <string>

namespace korvel::git {

struct HeadBranch {
    std::string name;
    bool detached { false };
    // The branch's short name when HEAD is a branch whose name is UTF-8.
    std::optional<std::string> local_branch;
};

// The branch's short name; 7 hex digits of the commit when detached; the name of an unborn branch;
// "HEAD" when none of these can be read. Never fails.
HeadBranch head_branch(git_repository* repository);

struct AheadBehind {
    std::size_t ahead { 0 };
    std::size_t behind { 0 };
};

// How far the local branch `branch` and its upstream have gone apart; none on any failure.
std::optional<AheadBehind> upstream_ahead_behind(git_repository* repository, std::string const& branch);

}

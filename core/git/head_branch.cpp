/*
 * Describes where HEAD stands and how far a branch is from its upstream. head_branch turns each
 * outcome of libgit2 into a name and a flag, falling back to "HEAD". It fills local_branch only
 * for a branch that has a commit and a UTF-8 name, and that is the name upstream_ahead_behind
 * takes.
 */
#include "core/git/head_branch.h"

#include "core/git/git_handles.h"
#include "core/util/utf8.h"

#include <string_view>

namespace korvel::git {

namespace {

constexpr std::size_t short_id_length = 7;

HeadBranch unborn_branch(git_repository* repository)
{
    git_reference* raw = nullptr;
    // HEAD can be read even though its branch has no commit yet: it is a symbolic reference to,
    // say, refs/heads/main, which gives "main".
    if (git_reference_lookup(&raw, repository, "HEAD") != 0)
        return { "HEAD", false, std::nullopt };
    ReferenceHandle head(raw);
    char const* target = git_reference_symbolic_target(head.get());
    if (!target || !is_valid_utf8(target))
        return { "HEAD", false, std::nullopt };
    std::string_view name = target;
    constexpr std::string_view heads = "refs/heads/";
    while (name.substr(0, heads.size()) == heads)
        name.remove_prefix(heads.size());
    return { std::string(name), false, std::nullopt };
}

}

HeadBranch head_branch(git_repository* repository)
{
    git_reference* raw = nullptr;
    int code = git_repository_head(&raw, repository);
    if (code == GIT_EUNBORNBRANCH)
        return unborn_branch(repository);
    if (code != 0)
        return { "HEAD", true, std::nullopt };
    ReferenceHandle head(raw);

    if (git_reference_is_branch(head.get())) {
        char const* name = git_reference_shorthand(head.get());
        if (!name || !is_valid_utf8(name))
            return { "HEAD", false, std::nullopt };
        return { name, false, std::string(name) };
    }
    git_oid const* target = git_reference_target(head.get());
    if (!target)
        return { "HEAD", true, std::nullopt };
    char hex[GIT_OID_HEXSZ + 1];
    // The buffer takes the full hex id and its NUL; the name keeps the first 7 digits.
    git_oid_tostr(hex, sizeof hex, target);
    return { std::string(hex, short_id_length), true, std::nullopt };
}

std::optional<AheadBehind> upstream_ahead_behind(git_repository* repository, std::string const& branch)
{
    git_reference* raw = nullptr;
    if (git_branch_lookup(&raw, repository, branch.c_str(), GIT_BRANCH_LOCAL) != 0)
        return std::nullopt;
    ReferenceHandle local(raw);
    // `local` owns the first reference by now, so raw is free for the next.
    raw = nullptr;
    if (git_branch_upstream(&raw, local.get()) != 0)
        return std::nullopt;
    ReferenceHandle upstream(raw);

    // Null for a symbolic reference, which holds no commit id itself.
    git_oid const* local_commit = git_reference_target(local.get());
    git_oid const* upstream_commit = git_reference_target(upstream.get());
    if (!local_commit || !upstream_commit)
        return std::nullopt;
    AheadBehind counts;
    // Two commits only on the local branch and three only on the upstream give ahead 2 and behind
    // 3.
    if (git_graph_ahead_behind(&counts.ahead, &counts.behind, repository, local_commit, upstream_commit) != 0)
        return std::nullopt;
    return counts;
}

}

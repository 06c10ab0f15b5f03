/*
 * Answers the git state of one folder and its direct children. git_status finds and opens the
 * repository around the folder, expresses the folder as a prefix relative to the work tree, and
 * has read_entries ask libgit2 for the statuses below that prefix, folding each onto the direct
 * child that holds it. The branch and its distance from the upstream are added last. Having no
 * usable work tree gives an empty optional, while an unresolvable path or an unreadable status
 * gives an Error.
 */
#include "core/git/git_status.h"

#include "core/git/git_handles.h"
#include "core/git/head_branch.h"
#include "core/git/pathspec.h"
#include "core/util/path.h"
#include "core/util/utf8.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

namespace korvel::git {

namespace {

// Untracked and ignored items, renames from HEAD to the index; untracked and ignored folders are
// reported once and not walked. GIT_STATUS_OPTIONS_INIT leaves the flags at 0, so set them.
constexpr unsigned int status_flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_INCLUDE_IGNORED
    | GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX;
// 0x01 for untracked, 0x02 for ignored and 0x80 for renames. No recursion flag is among them, so
// an untracked folder arrives as the single entry "name/".
static_assert(status_flags == 0x83);

constexpr unsigned int modified_bits = GIT_STATUS_INDEX_MODIFIED | GIT_STATUS_INDEX_DELETED
    | GIT_STATUS_INDEX_TYPECHANGE | GIT_STATUS_WT_MODIFIED | GIT_STATUS_WT_DELETED | GIT_STATUS_WT_TYPECHANGE;
constexpr unsigned int renamed_bits = GIT_STATUS_INDEX_RENAMED | GIT_STATUS_WT_RENAMED;

// One status can carry several bits, so the tests run from the highest GitState down and the first
// hit wins: a file new in the index and edited since (INDEX_NEW and WT_MODIFIED) is Modified, not
// Added. None means that no bit known here is set.
std::optional<GitState> state_of(unsigned int status)
{
    if (status & GIT_STATUS_CONFLICTED)
        return GitState::Conflicted;
    if (status & modified_bits)
        return GitState::Modified;
    if (status & GIT_STATUS_INDEX_NEW)
        return GitState::Added;
    if (status & renamed_bits)
        return GitState::Renamed;
    if (status & GIT_STATUS_WT_NEW)
        return GitState::Untracked;
    if (status & GIT_STATUS_IGNORED)
        return GitState::Ignored;
    return std::nullopt;
}

// libgit2 keeps its last error per thread, so call this on the failing thread, before another
// libgit2 call can replace the text.
Error status_error()
{
    git_error const* last = git_error_last();
    return Error::other(std::string("Could not read the git status: ") + (last && last->message ? last->message : ""));
}

// The work tree and the folder both pass through here, so that relative_prefix compares paths with
// their links resolved. realpath fails for a path that does not exist.
Result<std::string> canonical(std::string const& path)
{
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return error_from_io(path, errno);
    return std::string(resolved);
}

std::string without_trailing_separators(std::string text)
{
    while (!text.empty() && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    return text;
}

// The path of an entry: the name before a rename staged in the index, else the work tree's.
char const* entry_path(git_status_entry const& entry)
{
    // A rename staged from a/x to b/y therefore marks the child a.
    if (entry.head_to_index)
        return entry.head_to_index->old_file.path;
    if (entry.index_to_workdir)
        return entry.index_to_workdir->old_file.path;
    return nullptr;
}

// The direct child of the folder `prefix` that an entry's path marks, or none.
std::optional<std::string_view> child_name(std::string_view path, std::string_view prefix, GitState state)
{
    std::string_view rest = path;
    if (!prefix.empty()) {
        // For the prefix "src", "src/a/b.c" leaves "a/b.c". Testing for the separator keeps
        // "src2/x" out.
        if (path.size() <= prefix.size() || path.substr(0, prefix.size()) != prefix || path[prefix.size()] != '/')
            return std::nullopt;
        rest = path.substr(prefix.size() + 1);
    }
    // Without a slash the position is npos and the whole rest is the name. For an ignored "build/"
    // the slash is the last character, so build is marked; an ignored "a/x.o" has more behind it
    // and is dropped.
    auto slash = rest.find('/');
    std::string_view name = rest.substr(0, slash);
    if (name.empty())
        return std::nullopt;
    // An ignored item deeper down does not mark the child holding it; "name/" itself does.
    if (state == GitState::Ignored && slash != std::string_view::npos && slash + 1 < rest.size())
        return std::nullopt;
    return name;
}

Result<std::map<std::string, GitState>> read_entries(git_repository* repository, std::string const& prefix)
{
    git_status_options options;
    git_status_options_init(&options, GIT_STATUS_OPTIONS_VERSION);
    options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
    options.flags = status_flags;
    // options.pathspec only points at this buffer through pathspec_items, so both must live until
    // git_status_list_new returns. An empty prefix is the work tree itself, which needs no limit.
    std::string pathspec = folder_pathspec(prefix);
    char* pathspec_items[] = { pathspec.data() };
    if (!prefix.empty())
        options.pathspec = { pathspec_items, 1 };

    git_status_list* raw = nullptr;
    if (git_status_list_new(&raw, repository, &options) != 0)
        return status_error();
    StatusListHandle list(raw);

    std::map<std::string, GitState> entries;
    std::size_t count = git_status_list_entrycount(list.get());
    for (std::size_t i = 0; i < count; ++i) {
        git_status_entry const* entry = git_status_byindex(list.get(), i);
        if (!entry)
            break;
        char const* path = entry_path(*entry);
        // A path that is not UTF-8 is left out, so each key of the map is valid UTF-8.
        if (!path || !is_valid_utf8(path))
            continue;
        auto state = state_of(entry->status);
        if (!state)
            continue;
        auto name = child_name(path, prefix, *state);
        if (!name)
            continue;
        // Several entries can fall on one child: a/new.txt Untracked and a/old.txt Modified leave
        // a as Modified, whichever comes first.
        auto [slot, inserted] = entries.try_emplace(std::string(*name), *state);
        if (!inserted && *state > slot->second)
            slot->second = *state;
    }
    return entries;
}

}

char const* git_state_name(GitState state)
{
    switch (state) {
    case GitState::Ignored:
        return "ignored";
    case GitState::Untracked:
        return "untracked";
    case GitState::Renamed:
        return "renamed";
    case GitState::Added:
        return "added";
    case GitState::Modified:
        return "modified";
    case GitState::Conflicted:
        return "conflicted";
    }
    // Reached only by a value outside the enum.
    return "modified";
}

Result<std::optional<GitStatus>> git_status(std::string const& path)
{
    // c_str() would end at the NUL, and libgit2 would look at a different, shorter path.
    if (has_nul(path))
        return std::optional<GitStatus>();
    ensure_libgit2();

    // Upward across file systems, with no ceiling.
    git_buf found = GIT_BUF_INIT;
    if (git_repository_discover(&found, path.c_str(), 1, nullptr) != 0) {
        git_buf_dispose(&found);
        return std::optional<GitStatus>();
    }
    git_repository* raw = nullptr;
    // Owner validation stays on: a repository another user owns is not opened.
    int opened = git_repository_open(&raw, found.ptr);
    // The open reads found.ptr, so the buffer is released only after it, whether it succeeded or
    // not.
    git_buf_dispose(&found);
    if (opened != 0)
        return std::optional<GitStatus>();
    RepositoryHandle repository(raw);

    char const* work_tree = git_repository_workdir(repository.get());
    if (!work_tree)
        return std::optional<GitStatus>();
    auto root = TRY(canonical(work_tree));
    auto folder = TRY(canonical(path));
    // With the root /w/proj, the folder /w/proj/src/net gives "src/net".
    auto prefix = relative_prefix(root, folder);
    if (!prefix)
        return std::optional<GitStatus>();

    GitStatus status;
    status.entries = TRY(read_entries(repository.get(), *prefix));
    auto head = head_branch(repository.get());
    status.branch = std::move(head.name);
    status.detached = head.detached;
    // Without an upstream both counts stay 0, just as for a branch level with its upstream.
    if (head.local_branch) {
        if (auto counts = upstream_ahead_behind(repository.get(), *head.local_branch)) {
            status.ahead = counts->ahead;
            status.behind = counts->behind;
        }
    }
    status.root = lossy_utf8(root);
    status.git_dir = without_trailing_separators(lossy_utf8(git_repository_path(repository.get())));
    return std::optional<GitStatus>(std::move(status));
}

}

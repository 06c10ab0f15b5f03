/*
 * Compares git_status with repositories built by the real git command line in a temporary home.
 * The fixture runs git, writes files and unwraps the answer; each test brings a repository into a
 * known state and then asks for the status of one or more folders. The answers cover the state of
 * a folder's direct children, the branch, the distance to the upstream, and the places where there
 * is no status to give. The last test checks the path helpers on plain strings, without a
 * repository.
 */
#include "core/git/git_status.h"

#include "core/git/pathspec.h"
#include "core/util/process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvel::git {
namespace {

using Entries = std::map<std::string, std::string>;

// Turns states into their names, so that the tables can be written as text and a mismatch prints
// readable words.
Entries names(std::map<std::string, GitState> const& entries)
{
    Entries out;
    for (auto const& [name, state] : entries)
        out[name] = git_state_name(state);
    return out;
}

class GitStatusTest : public test::HomeTest {
protected:
    // Runs the git command line in `folder`, with a fixed identity and no system configuration.
    std::string git(std::string const& folder, std::vector<std::string> arguments, int expected_status = 0)
    {
        // The program is the first argument for run_tool, so the subcommand ends up at index 1,
        // which the failure message below prints.
        arguments.insert(arguments.begin(), "git");
        ToolOptions options;
        options.working_directory = folder;
        // Commits need an author and a committer. HOME points git at the test's home for its
        // per-user settings, so those of whoever runs the tests stay out of it.
        options.environment = { "GIT_AUTHOR_NAME=Korvel Test", "GIT_AUTHOR_EMAIL=test@korvel.invalid",
            "GIT_COMMITTER_NAME=Korvel Test", "GIT_COMMITTER_EMAIL=test@korvel.invalid",
            "GIT_CONFIG_NOSYSTEM=1", "HOME=" + home() };
        auto output = run_tool(arguments, options);
        EXPECT_FALSE(output.is_error()) << output.error().message();
        // EXPECT does not leave the function, so this return keeps value() from being called on an
        // error.
        if (output.is_error())
            return { };
        // Callers that count on git failing pass the status they expect, such as 1 for a merge
        // that stops on a conflict. The output is returned even when the status differs.
        EXPECT_EQ(output.value().status, expected_status) << arguments[1] << ": " << output.value().err;
        return output.value().out;
    }

    std::string make_repository(std::string const& name)
    {
        auto folder = temp() / name;
        std::filesystem::create_directories(folder);
        // The branch name is given because git's default depends on its version and settings, and
        // the tests expect "main".
        git(folder, { "init", "-q", "-b", "main" });
        return folder;
    }

    void write(std::string const& path, std::string const& contents)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Callers pass full paths, while write_file gets one relative to the temporary folder:
        // <temp>/repo/top.txt becomes repo/top.txt.
        temp().write_file(std::filesystem::relative(path, temp().path()), contents);
    }

    // An error is recorded as a test failure and then also answered as none. A none without a
    // failure therefore means that git_status succeeded and found no work tree.
    static std::optional<GitStatus> status_of(std::string const& path)
    {
        auto status = git_status(path);
        EXPECT_FALSE(status.is_error()) << status.error().message();
        return status.is_error() ? std::nullopt : status.release_value();
    }
};

TEST_F(GitStatusTest, ReducesTheStatusToTheFoldersChildren)
{
    auto repo = make_repository("repo");
    // Several names hold characters that are special in git patterns, and some have a neighbour
    // that the pattern would match: "[x]" read as a pattern matches "x", and "a*b" matches "aXb".
    // Without escaping, the neighbour's state would leak into the answer.
    for (auto const* file : { "top.txt", "a/b/deep.txt", "[x]/inner.txt", "x/other.txt", "a*b/f.txt", "aXb/g.txt",
             "!bang/f.txt", "#hash/f.txt", "conflict/c.txt", "deleted.txt", "old.txt", "moved_src.txt", "tracked/keep.txt" })
        write(repo + "/" + file, std::string(file) + "\n");
    // Committed with the rest and left unchanged, so it appears in no expected list. It makes
    // top.log, tracked/debug.log and build ignored later on.
    write(repo + "/.gitignore", "*.log\nbuild/\n");
    git(repo, { "add", "-A" });
    // This commit is what later writes are compared with; it has to come before any of the
    // changes.
    git(repo, { "commit", "-q", "-m", "base" });

    // A real merge conflict in conflict/c.txt.
    git(repo, { "checkout", "-q", "-b", "side" });
    write(repo + "/conflict/c.txt", "side\n");
    git(repo, { "commit", "-q", "-am", "side" });
    git(repo, { "checkout", "-q", "main" });
    write(repo + "/conflict/c.txt", "main\n");
    git(repo, { "commit", "-q", "-am", "main" });
    // Both branches changed the only line of the file since the base commit, so the merge exits
    // with 1 and leaves the file unmerged. The test never resolves it, so the conflict is still
    // there when the status is read.
    git(repo, { "merge", "-q", "side" }, 1);
    // The folder now holds a conflicted and an untracked file. Seen from the root it must count as
    // "conflicted", the more serious of the two.
    write(repo + "/conflict/new.txt", "untracked beside the conflict\n");

    // These changes are left unstaged, one in each folder with an odd name or a similar neighbour.
    for (auto const* file : { "a/b/deep.txt", "[x]/inner.txt", "x/other.txt", "a*b/f.txt", "aXb/g.txt", "!bang/f.txt",
             "#hash/f.txt" })
        write(repo + "/" + file, "changed\n");
    write(repo + "/added.txt", "new\n");
    write(repo + "/added2.txt", "new\n");
    git(repo, { "add", "added.txt", "added2.txt" });
    // Staged as new and then changed again, this file has two states at once; the table expects
    // "modified" to win over "added".
    write(repo + "/added2.txt", "new, then changed\n");
    std::filesystem::remove(repo + "/deleted.txt");
    // git mv records the move in the index, so it is seen as a rename and listed under the old
    // name alone.
    git(repo, { "mv", "old.txt", "new.txt" });
    // A move behind git's back is no rename: the old name is missing and counts as "modified",
    // while the new one is untracked.
    std::filesystem::rename(repo + "/moved_src.txt", repo + "/moved_dst.txt");
    // Nothing in this folder is tracked. The root shows the folder as one untracked item, and
    // asking for the folder itself gives an empty list.
    write(repo + "/untracked_dir/one.txt", "1\n");
    write(repo + "/untracked_dir/two/three.txt", "3\n");
    write(repo + "/build/out.o", "object\n");
    write(repo + "/tracked/debug.log", "log\n");
    write(repo + "/top.log", "log\n");
    // The link lies outside the repository, so the status has to be found through the folder it
    // leads to.
    std::filesystem::create_directory_symlink(repo + "/a", temp() / "link-to-a");

    struct Case {
        char const* label;
        std::string path;
        Entries entries;
    };
    // A change deep down is reported under the child that holds it: a/b/deep.txt shows as "a" at
    // the root and as "b" in the folder a. A deleted file is still listed, as "modified".
    Case const cases[] = {
        { "work tree root", repo,
            {
                { "!bang", "modified" }, { "#hash", "modified" }, { "[x]", "modified" }, { "a", "modified" }, { "a*b", "modified" }, { "aXb", "modified" },
                { "added.txt", "added" }, { "added2.txt", "modified" }, { "build", "ignored" },
                { "conflict", "conflicted" }, { "deleted.txt", "modified" }, { "moved_dst.txt", "untracked" },
                { "moved_src.txt", "modified" }, { "old.txt", "renamed" }, { "top.log", "ignored" },
                { "untracked_dir", "untracked" }, { "x", "modified" },
            } },
        { "root with a trailing slash", repo + "/", { } },
        { "a change two levels down", repo + "/a", { { "b", "modified" } } },
        { "brackets match literally", repo + "/[x]", { { "inner.txt", "modified" } } },
        { "a star matches literally", repo + "/a*b", { { "f.txt", "modified" } } },
        { "a leading ! is no negation", repo + "/!bang", { { "f.txt", "modified" } } },
        { "a leading # is no comment", repo + "/#hash", { { "f.txt", "modified" } } },
        { "conflict beside an untracked file", repo + "/conflict", { { "c.txt", "conflicted" }, { "new.txt", "untracked" } } },
        { "an ignored file in a tracked folder", repo + "/tracked", { { "debug.log", "ignored" } } },
        { "an untracked folder is not walked", repo + "/untracked_dir", { } },
        { "a link to a folder", temp() / "link-to-a", { { "b", "modified" } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto status = status_of(c.path);
        // ASSERT leaves the test here, because the lines below read through the optional.
        ASSERT_TRUE(status.has_value());
        // The row with the trailing slash has no list of its own. It is only compared by size with
        // the first row, which has 17 entries.
        if (std::string(c.label) != "root with a trailing slash")
            EXPECT_EQ(names(status->entries), c.entries);
        else
            EXPECT_EQ(status->entries.size(), cases[0].entries.size());
        // Root, git folder and branch belong to the repository, so they are the same for every
        // folder asked about, also through the link.
        EXPECT_EQ(status->root, repo);
        EXPECT_EQ(status->git_dir, repo + "/.git");
        EXPECT_EQ(status->branch, "main");
        EXPECT_FALSE(status->detached);
        // No upstream is set up here, and both counts are then zero.
        EXPECT_EQ(status->ahead, 0u);
        EXPECT_EQ(status->behind, 0u);
    }
}

TEST_F(GitStatusTest, AnswersNoneOutsideAWorkTree)
{
    auto repo = make_repository("repo");
    write(repo + "/file.txt", "x\n");
    git(repo, { "add", "-A" });
    git(repo, { "commit", "-q", "-m", "one" });
    auto bare = temp() / "bare.git";
    std::filesystem::create_directories(bare);
    git(bare, { "init", "-q", "--bare" });
    temp().make_dir("plain");

    struct Case {
        char const* label;
        std::string path;
    };
    // The NUL row needs the explicit length 3. Without it the literal would end at its first byte
    // and the path would be the repository itself, which does have a status.
    Case const cases[] = {
        { "a folder in no repository", temp() / "plain" },
        { "a bare repository", bare },
        { "the .git folder", repo + "/.git" },
        { "inside the .git folder", repo + "/.git/objects" },
        { "a path with a NUL byte", repo + std::string("\0/x", 3) },
        { "a path that does not exist", temp() / "missing" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        // Since status_of also reports errors, each row must succeed with none; even a missing
        // path is not an error.
        EXPECT_EQ(status_of(c.path).has_value(), false);
    }
}

TEST_F(GitStatusTest, NamesTheBranch)
{
    auto repo = make_repository("repo");
    // Before the first commit HEAD names a branch that does not exist yet, and its name must still
    // be found.
    auto unborn = status_of(repo);
    ASSERT_TRUE(unborn.has_value());
    EXPECT_EQ(unborn->branch, "main");
    EXPECT_FALSE(unborn->detached);

    // A branch may itself be called "refs/heads/feature". Both prefixes are expected to go,
    // leaving "feature".
    git(repo, { "symbolic-ref", "HEAD", "refs/heads/refs/heads/feature" });
    EXPECT_EQ(status_of(repo)->branch, "feature");
    // HEAD goes back to main before the commit, so that the commit lands on that branch.
    git(repo, { "symbolic-ref", "HEAD", "refs/heads/main" });

    write(repo + "/file.txt", "x\n");
    git(repo, { "add", "-A" });
    git(repo, { "commit", "-q", "-m", "one" });
    auto on_branch = status_of(repo);
    EXPECT_EQ(on_branch->branch, "main");
    EXPECT_FALSE(on_branch->detached);

    git(repo, { "checkout", "-q", "--detach" });
    auto detached = status_of(repo);
    // git ends its output with a newline, hence the one added in the comparison. With no branch to
    // name, the first seven characters of the commit id stand in.
    auto short_id = git(repo, { "rev-parse", "--short=7", "HEAD" });
    EXPECT_EQ(detached->branch + "\n", short_id);
    EXPECT_EQ(detached->branch.size(), 7u);
    EXPECT_TRUE(detached->detached);
    // A detached HEAD has no upstream to be compared with.
    EXPECT_EQ(detached->ahead, 0u);
    EXPECT_EQ(detached->behind, 0u);
}

TEST_F(GitStatusTest, CountsCommitsAheadOfAndBehindTheUpstream)
{
    // Two clones share one bare repository: "work" is the one measured, and "other" plays the
    // colleague whose commit puts it behind.
    auto upstream = temp() / "upstream.git";
    std::filesystem::create_directories(upstream);
    git(upstream, { "init", "-q", "--bare", "-b", "main" });
    git(temp().path(), { "clone", "-q", upstream, "work" });
    git(temp().path(), { "clone", "-q", upstream, "other" });
    auto work = temp() / "work";
    auto other = temp() / "other";

    write(work + "/base.txt", "base\n");
    git(work, { "add", "-A" });
    git(work, { "commit", "-q", "-m", "base" });
    // The -u makes origin/main the upstream of main, which is what the counts are taken against.
    git(work, { "push", "-q", "-u", "origin", "main" });
    // The second clone was made while the upstream was empty. It needs the base commit first, or
    // its later push would not be a fast-forward.
    git(other, { "pull", "-q", "origin", "main" });
    // The contents are "0", "1" and "2", so each round has a change to commit. None of the three
    // is pushed.
    for (int i = 0; i < 3; ++i) {
        write(work + "/local.txt", std::to_string(i));
        git(work, { "add", "-A" });
        git(work, { "commit", "-q", "-m", "local" });
    }
    write(other + "/remote.txt", "remote\n");
    git(other, { "add", "-A" });
    git(other, { "commit", "-q", "-m", "remote" });
    git(other, { "push", "-q", "origin", "main" });
    // Fetching moves origin/main without touching the local branch. Without it the clone would not
    // know of the remote commit and would be zero behind.
    git(work, { "fetch", "-q" });

    // Prints the commits on the left side only, a tab, and those on the right side only: "3\t1\n"
    // here. The status is checked against git's own count as well as against the fixed numbers.
    auto counts = git(work, { "rev-list", "--left-right", "--count", "main...@{u}" });
    auto status = status_of(work);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(std::to_string(status->ahead) + "\t" + std::to_string(status->behind) + "\n", counts);
    EXPECT_EQ(status->ahead, 3u);
    EXPECT_EQ(status->behind, 1u);
}

// libgit2 lets root open any repository, so the check runs in a child that is someone else.
TEST_F(GitStatusTest, ARepositoryOwnedByAnotherUserAnswersNone)
{
    if (!test::running_as_root())
        GTEST_SKIP() << "needs root to give the repository away and to change user";
    auto repo = make_repository("repo");
    write(repo + "/file.txt", "x\n");
    ::chmod(temp().path().c_str(), 0755);
    ::chmod(home().c_str(), 0755);

    // Gives the repository to `owner`, then asks for its status in a child running as user 65534.
    // The exit code carries the answer: 0 for none, 1 for a status, 3 if the user could not be
    // changed, 4 for an error. The result is -1 if the child did not exit normally.
    auto answer_as = [&](uid_t owner) {
        for (auto const& entry : std::filesystem::recursive_directory_iterator(repo))
            EXPECT_EQ(::lchown(entry.path().c_str(), owner, owner), 0);
        // The iterator yields what is below the folder but not the folder itself, so that is
        // handed over separately.
        EXPECT_EQ(::lchown(repo.c_str(), owner, owner), 0);
        pid_t child = ::fork();
        if (child == 0) {
            // The temporary folder and the home were set to 0755 above so that this user can pass
            // through them.
            constexpr uid_t nobody = 65534;
            // The group has to change first, since the right to do so is lost with the user.
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(3);
            // The child leaves with _exit, so the fixture's destructors do not run in it and the
            // parent's folders stay.
            auto status = git_status(repo);
            ::_exit(status.is_error() ? 4 : status.value().has_value() ? 1 : 0);
        }
        int wait_status = 0;
        ::waitpid(child, &wait_status, 0);
        return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    };
    // The child is the same user in both calls and only the owner differs. This first answer shows
    // that the child can reach and read the repository, so the none below comes from the
    // ownership.
    EXPECT_EQ(answer_as(65534), 1) << "the repository's own user sees its status";
    EXPECT_EQ(answer_as(12345), 0) << "another user's repository answers none";
}

TEST(GitPathspec, EscapesTheGlobCharacters)
{
    // Each special character, the backslash included, gets a backslash before it; slashes stay as
    // they are.
    EXPECT_EQ(escape_pathspec("a*b/[x]/?/\\"), "a\\*b/\\[x\\]/\\?/\\\\");
    EXPECT_EQ(escape_pathspec("plain/name"), "plain/name");
    // The root itself has an empty prefix, which differs from none: none means the path is not to
    // be asked about.
    EXPECT_EQ(relative_prefix("/r", "/r"), std::optional<std::string>(""));
    EXPECT_EQ(relative_prefix("/r", "/r/a/b"), std::optional<std::string>("a/b"));
    // The match has to end at a slash, or "/rx" would pass for something inside "/r".
    EXPECT_EQ(relative_prefix("/r", "/rx/a"), std::nullopt);
    EXPECT_EQ(relative_prefix("/r", "/"), std::nullopt);
    // The repository's own .git folder is no part of the work tree. Only the one directly below
    // the root is left out, as the next line shows for a deeper one.
    EXPECT_EQ(relative_prefix("/r", "/r/.git/x"), std::nullopt);
    EXPECT_EQ(relative_prefix("/r", "/r/a/.git"), std::optional<std::string>("a/.git"));
    // The root "/" already ends in a slash, so no further one may be expected before "etc".
    EXPECT_EQ(relative_prefix("/", "/etc"), std::optional<std::string>("etc"));
}

}
}

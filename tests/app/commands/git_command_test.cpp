#include "tests/app/command_harness.h"

#include "app/watch/watchers.h"
#include "core/util/process.h"
#include "core/util/scope_guard.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace korvel::test {
namespace {

class GitCommandTest : public HomeTest {
protected:
    void git(std::string const& folder, std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "git");
        ToolOptions options;
        options.working_directory = folder;
        options.environment = { "GIT_AUTHOR_NAME=Korvel Test", "GIT_AUTHOR_EMAIL=test@korvel.invalid",
            "GIT_COMMITTER_NAME=Korvel Test", "GIT_COMMITTER_EMAIL=test@korvel.invalid", "GIT_CONFIG_NOSYSTEM=1" };
        auto output = run_tool(arguments, options);
        ASSERT_FALSE(output.is_error()) << output.error().message();
        ASSERT_EQ(output.value().status, 0) << output.value().err;
    }

    CommandHarness harness;
};

TEST_F(GitCommandTest, AnswersTheStatusAsJson)
{
    auto repo = temp() / "repo";
    std::filesystem::create_directories(repo);
    git(repo, { "init", "-q", "-b", "main" });
    temp().write_file("repo/kept.txt", "1\n");
    temp().write_file("repo/src/main.c", "int main;\n");
    git(repo, { "add", "-A" });
    git(repo, { "commit", "-q", "-m", "one" });
    temp().write_file("repo/src/main.c", "int main(void);\n");
    temp().write_file("repo/notes.md", "new\n");

    auto answer = harness.call("git_status", { { "path", repo } });
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    auto expected = Json::parse(R"({"root": ")" + repo + R"(", "gitDir": ")" + repo + R"(/.git", "branch": "main",
        "detached": false, "ahead": 0, "behind": 0, "entries": {"notes.md": "untracked", "src": "modified"}})");
    EXPECT_EQ(answer.value.dump(), expected.dump());

    EXPECT_EQ(harness.call("git_status", { { "path", "sftp://host/srv/repo" } }).value, Json(nullptr));
    EXPECT_EQ(harness.call("git_status", { { "path", temp().path() } }).value, Json(nullptr));

    // An index that cannot be read fails the status with libgit2's reason.
    temp().write_file("repo/.git/index", "not an index");
    auto failed = harness.call("git_status", { { "path", repo } });
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value.value("code", ""), "other");
    EXPECT_EQ(failed.value.value("message", "").rfind("Could not read the git status: ", 0), 0u) << failed.value.dump();
    EXPECT_GT(failed.value.value("message", "").size(), std::string("Could not read the git status: ").size());
}

// The repository watch as the pane uses it: it asks for the repository folder again after each
// git status.
TEST_F(GitCommandTest, ARepositoryMovedAsideAndMadeAgainIsWatchedAgain)
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> reported;
    harness.state().watchers = std::make_shared<Watchers>(DirWatcher::create(
        [&](std::string const& path) {
            std::lock_guard guard(lock);
            reported.push_back(path);
            changed.notify_all();
        },
        std::chrono::milliseconds(50))
                                                              .release_value());
    // The watcher's thread calls back into the locals above: it ends before they do, whatever
    // the way out of the test (a late event from the temporary folder's removal would otherwise
    // lock a mutex that is gone).
    ScopeGuard stop_watching([&] { harness.state().watchers.reset(); });
    // Waits for `path`, then answers whether `also` came before it, and forgets both.
    auto reported_until = [&](std::string const& path, std::string const& also = { }) {
        std::unique_lock guard(lock);
        bool seen = changed.wait_for(guard, std::chrono::seconds(10),
            [&] { return std::find(reported.begin(), reported.end(), path) != reported.end(); });
        EXPECT_TRUE(seen) << path;
        bool came = std::find(reported.begin(), reported.end(), also) != reported.end();
        reported.clear();
        return came;
    };
    auto repo = temp() / "repo";
    auto watch_status = [&] {
        auto status = harness.call("git_status", { { "path", repo } });
        ASSERT_TRUE(status.ok) << status.value.dump();
        harness.call("watch_repo", { { "pane", "left" }, { "gitDir", status.value["gitDir"] } });
    };
    std::filesystem::create_directories(repo);
    git(repo, { "init", "-q", "-b", "main" });
    watch_status();

    std::filesystem::rename(repo, temp() / "repo.old");
    std::filesystem::create_directories(repo);
    git(repo, { "init", "-q", "-b", "main" });
    watch_status();
    // A marker watched beside the repository and changed after it is reported with the last
    // batch of what changed before it, or after it: a git command may take more than one batch.
    // Each tick is one change (a folder made), so that no part of it comes in a later batch.
    std::filesystem::create_directories(temp() / "z-marker");
    harness.call("watch_dir", { { "pane", "right" }, { "path", temp() / "z-marker" } });
    auto reported_by_then = [&](std::string const& tick) {
        std::filesystem::create_directory(temp() / ("z-marker/" + tick));
        return reported_until(temp() / "z-marker", repo + "/.git");
    };
    // What the move and the new repository reported so far is forgotten.
    reported_by_then("1");
    temp().write_file("repo/new.txt", "x");
    git(repo, { "add", "new.txt" });
    EXPECT_TRUE(reported_by_then("2"));

    // The old repository's changes are not the new one's: the marker comes alone.
    temp().write_file("repo.old/new.txt", "x");
    git(temp() / "repo.old", { "add", "new.txt" });
    EXPECT_FALSE(reported_by_then("3"));
}

}
}

#include "app/watch/watchers.h"
#include "core/util/scope_guard.h"
#include "shell/bridge/json_text.h"
#include "tests/app/command_harness.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvel;

namespace {

class Locations : public test::HomeTest {
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        // Inside a folder of the test's own, so that a text resolved against the working folder
        // would show as a change there.
        temp().make_dir("work");
        temp().write_file("work/a", "");
        ASSERT_NE(::getcwd(m_previous, sizeof m_previous), nullptr);
        ASSERT_EQ(::chdir((temp() / "work").c_str()), 0);
    }

    void TearDown() override
    {
        ASSERT_EQ(::chdir(m_previous), 0);
        HomeTest::TearDown();
    }

    char m_previous[4096] {};
};

std::size_t entries_in(std::filesystem::path const& folder)
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// Everything written into the FIFO `path` by the first writer that opens it, once it closes;
// empty when no writer came within 30 s.
std::string read_fifo(std::string const& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return { };
    ScopeGuard close_fifo([fd] { ::close(fd); });
    std::string text;
    for (;;) {
        // Before a writer has come, a read answers 0 at once: poll waits for the writer's bytes,
        // and reports the hang-up once it has gone.
        pollfd ready { fd, POLLIN, 0 };
        if (::poll(&ready, 1, 30000) <= 0)
            return text;
        char buffer[4096];
        auto count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            text.append(buffer, static_cast<std::size_t>(count));
            continue;
        }
        if (count == 0 && (ready.revents & POLLHUP))
            return text;
    }
}

}

// Every local location argument must be absolute: the text "@" stands for the one under test.
TEST_F(Locations, RelativeLocalLocationsAreRefusedBeforeAnythingIsDone)
{
    std::pair<char const*, char const*> const calls[] = {
        { "list_dir", R"({"path": "@", "sort": {"key": "name", "descending": false, "foldersFirst": true}, "showHidden": false})" },
        { "stat", R"({"path": "@"})" },
        { "rename", R"({"path": "@", "newName": "b"})" },
        { "create_dir", R"({"parent": "@", "name": "nd"})" },
        { "read_text", R"({"path": "@", "maxBytes": 10})" },
        { "details", R"({"path": "@"})" },
        { "resolve_path", R"({"input": "x", "base": "@"})" },
        { "start_job", R"({"spec": {"kind": "copy", "sources": ["@"], "destination": "/tmp"}})" },
        { "start_job", R"({"spec": {"kind": "trash", "sources": ["/nonexistent/x", "@"]}})" },
        { "start_job", R"({"spec": {"kind": "copy", "sources": ["/nonexistent/x"], "destination": "@"}})" },
        { "rename_preview", R"({"paths": ["@"], "rule": ["replace", "a", "b"]})" },
        { "rename_apply", R"({"paths": ["@"], "rule": ["replace", "a", "b"]})" },
        { "rename_batch", R"({"pairs": [["@", "b"]]})" },
        { "disk_space", R"({"path": "@"})" },
        { "folder_size", R"({"path": "@"})" },
        { "create_file", R"({"parent": "@", "name": "nf"})" },
        { "create_file", R"({"parent": "/nonexistent", "name": "nf", "template": "@"})" },
        { "create_links", R"({"paths": ["@"], "destination": "/nonexistent"})" },
        { "create_links", R"({"paths": ["/nonexistent/x"], "destination": "@"})" },
        { "put_back", R"({"items": [{"original": "@", "token": "t"}]})" },
        { "open_path", R"({"path": "@"})" },
        { "reveal_path", R"({"path": "@"})" },
        { "open_terminal", R"({"path": "@"})" },
        { "open_with", R"({"paths": ["@"], "app": "/nonexistent.desktop"})" },
        { "open_with", R"({"paths": ["/nonexistent"], "app": "@"})" },
        { "open_with_apps", R"({"path": "@"})" },
        { "compress", R"({"paths": ["@"]})" },
        { "eject", R"({"path": "@"})" },
        { "remote_fetch", R"({"path": "@"})" },
        { "remote_delete", R"({"paths": ["@"]})" },
        { "term_cd", R"({"id": 1, "path": "@"})" },
        { "git_status", R"({"path": "@"})" },
    };
    test::CommandHarness harness;
    for (std::string bad : { "..", "rel/a", "a", " ", "", "~", "SFTP://host/x", "sftp:/host" }) {
        for (auto const& [command, args] : calls) {
            std::string text = args;
            text.replace(text.find('@'), 1, bad);
            SCOPED_TRACE(std::string(command) + " " + text);
            auto parsed = shell::parse_json_text(text);
            ASSERT_TRUE(parsed.value.has_value()) << parsed.error;
            auto answer = harness.call(command, *parsed.value);
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.value,
                (Json { { "code", "other" }, { "message", "The location \u201c" + bad + "\u201d is not absolute." } }));
        }
    }
    EXPECT_TRUE(harness.app().emitted().empty());
    EXPECT_EQ(entries_in(temp() / "work"), 1u);
    EXPECT_EQ(entries_in(temp().path()), 2u); // "work" and the test's home.
}

TEST_F(Locations, CommandsThatNeverFailWatchNothingForARelativeText)
{
    test::CommandHarness harness;
    auto& watchers = *harness.state().watchers;
    std::string folder = temp() / "work";
    harness.call("watch_dir", Json { { "pane", "left" }, { "path", folder } });
    harness.call("watch_repo", Json { { "pane", "left" }, { "gitDir", folder } });
    EXPECT_TRUE(harness.call("watch_dir", Json { { "pane", "left" }, { "path", "." } }).value.is_null());
    EXPECT_TRUE(harness.call("watch_repo", Json { { "pane", "left" }, { "gitDir", ".git" } }).value.is_null());
    EXPECT_EQ(watchers.watched(Watchers::Map::Folder, "left"), std::nullopt);
    EXPECT_EQ(watchers.watched(Watchers::Map::Repository, "left"), std::nullopt);
}

TEST_F(Locations, TheOpenersRefuseAPathHoldingNulAsTheirOwnFailure)
{
    test::CommandHarness harness;
    std::string const path("/tmp/a\0b", 8);
    for (char const* command : { "open_path", "reveal_path", "open_terminal" }) {
        SCOPED_TRACE(command);
        auto answer = harness.call(command, Json { { "path", path } });
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value["code"], "other") << answer.value.dump();
    }
}

// The terminal program is started from a worker thread, which holds SIGINT and SIGTERM, of a
// program that may ignore SIGPIPE (GIO does in the window): it starts with none of that.
TEST_F(Locations, OpenTerminalOfAMissingFolderStartsTheTerminalInTheHomeFolderHoldingNoSignal)
{
    auto record = temp() / "record";
    ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
    // Perl, unlike a shell, starts with the signal mask it is given and changes no disposition.
    temp().write_file("term",
        "#!/usr/bin/perl\nuse Cwd;\nopen(my $out, '>', '" + record + "') or die;\nprint $out getcwd(), \"\\n\";\n"
        "open(my $status, '<', '/proc/self/status') or die;\nprint $out grep { /^Sig(Blk|Ign):/ } <$status>;\n");
    ASSERT_EQ(::chmod((temp() / "term").c_str(), 0755), 0);
    ::setenv("TERMINAL", (temp() / "term").c_str(), 1);
    ScopeGuard unset([] { ::unsetenv("TERMINAL"); });

    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    sigset_t previous;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &quit, &previous), 0);
    auto previous_pipe = ::signal(SIGPIPE, SIG_IGN);
    ScopeGuard restore([&] {
        ::signal(SIGPIPE, previous_pipe);
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    });

    test::CommandHarness harness; // Its threads take this thread's mask.
    auto answer = harness.call("open_terminal", Json { { "path", temp() / "work/missing" } });
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_TRUE(answer.value.is_null());
    std::istringstream lines(read_fifo(record));
    std::string folder, blocked, ignored;
    std::getline(lines, folder);
    std::getline(lines, blocked);
    std::getline(lines, ignored);
    EXPECT_EQ(folder, home());
    EXPECT_EQ(blocked, "SigBlk:\t0000000000000000");
    // Perl ignores SIGFPE itself; SIGPIPE, ignored here, must not be passed on.
    ASSERT_TRUE(ignored.starts_with("SigIgn:\t")) << ignored;
    EXPECT_EQ(std::stoull(ignored.substr(8), nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << ignored;
}

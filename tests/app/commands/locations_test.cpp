#include "app/watch/watchers.h"
#include "shell/bridge/json_text.h"
#include "tests/app/command_harness.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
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

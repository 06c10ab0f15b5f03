#include "app/commands/settings.h"
#include "app/setup/context_thread.h"
#include "app/setup/setup_app.h"
#include "app/setup/window_events.h"
#include "core/rename/rename_journal.h"
#include "core/util/part_folders.h"
#include "tests/support/temp_dir.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include "shell/app/application.h"

#include <gtest/gtest.h>

#include <chrono>
#include <pthread.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korvel {
namespace {

// The shell as the window hook and the settings command see it: windows by label.
struct FakeApp final : shell::AppHandle {
    std::vector<std::string> windows { "main" };
    std::vector<std::string> calls;
    std::optional<std::string> fail_focus;
    std::optional<std::string> fail_create;

    bool emit(std::string const& event, shell::Json payload) override
    {
        calls.push_back("emit " + event + " " + payload.dump());
        return true;
    }
    bool emit_to(std::string const&, std::string const&, shell::Json) override { return true; }
    shell::Channel channel(std::string const&, std::uint64_t id) override { return shell::Channel(id, nullptr); }
    void post_main(std::function<void()> work) override { work(); }
    std::string cache_dir() const override { return {}; }

    bool has_window(std::string const& label) const override
    {
        return std::find(windows.begin(), windows.end(), label) != windows.end();
    }
    shell::WindowError create_window(shell::WindowOptions const& options) override
    {
        calls.push_back("create " + options.label + " " + options.page + " " + options.title + " "
            + std::to_string(options.width) + "x" + std::to_string(options.height));
        if (fail_create)
            return fail_create;
        windows.push_back(options.label);
        return std::nullopt;
    }
    shell::WindowError close_window(std::string const& label) override
    {
        calls.push_back("close " + label);
        return "refused";
    }
    shell::WindowError unminimize_window(std::string const& label) override
    {
        calls.push_back("unminimize " + label);
        return "not minimized";
    }
    shell::WindowError focus_window(std::string const& label) override
    {
        calls.push_back("focus " + label);
        return fail_focus;
    }
};

TEST(ContextThread, BuildsTheContextOnAThreadWithAnEightMebibyteStack)
{
    std::size_t stack = 0;
    auto outcome = build_context_on_thread([&stack] {
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
        return shell::app_context({});
    });
    EXPECT_TRUE(outcome.context);
    EXPECT_GE(stack, context_thread_stack);
    EXPECT_EQ(context_thread_stack, 8u * 1024 * 1024);

    auto failed = build_context_on_thread([] { return shell::ContextOutcome { nullptr, "broken" }; });
    EXPECT_FALSE(failed.context);
    EXPECT_EQ(failed.error, "broken");
    EXPECT_EQ(context_failure_status, 101);
}

TEST(StartUp, RegistersInOrderAndRunsTheHookOnce)
{
    int setups = 0;
    shell::Builder builder;
    builder.plugin("dialog")
        .plugin("updater")
        .plugin("process")
        .setup([&setups](shell::Application&) { ++setups; })
        .invoke_handler([](shell::Request&) { return false; })
        .on_window_event([](shell::Application&, std::string const&, shell::WindowEvent) { });
    EXPECT_EQ(builder.registered(), (std::vector<std::string> { "plugin:dialog", "plugin:updater", "plugin:process",
                                        "setup", "invoke_handler", "on_window_event" }));
    auto app = builder.build(shell::app_context({}).context);
    app->run_setup();
    app->run_setup();
    EXPECT_EQ(setups, 1);
}

TEST(WindowEvents, DestroyingTheMainWindowClosesTheSettingsWindow)
{
    FakeApp app;
    app.windows.push_back("settings");
    EXPECT_EQ(settings_window(app), "settings");
    for (auto event : { shell::WindowEvent::CloseRequested, shell::WindowEvent::Focused, shell::WindowEvent::Resized })
        on_window_event(app, "main", event);
    on_window_event(app, "settings", shell::WindowEvent::Destroyed);
    EXPECT_TRUE(app.calls.empty());
    // The close is refused here; the failure is ignored.
    on_window_event(app, "main", shell::WindowEvent::Destroyed);
    EXPECT_EQ(app.calls, (std::vector<std::string> { "close settings" }));

    FakeApp alone;
    EXPECT_EQ(settings_window(alone), std::nullopt);
    on_window_event(alone, "main", shell::WindowEvent::Destroyed);
    EXPECT_TRUE(alone.calls.empty());
}

class SetupAppTest : public test::HomeTest { };

TEST_F(SetupAppTest, CreatesEveryStateObjectAndStartsTheWatchers)
{
    struct CacheApp final : shell::AppHandle {
        std::string dir;
        bool emit(std::string const&, shell::Json) override { return true; }
        bool emit_to(std::string const&, std::string const&, shell::Json) override { return true; }
        shell::Channel channel(std::string const&, std::uint64_t id) override { return shell::Channel(id, nullptr); }
        void post_main(std::function<void()> work) override { work(); }
        std::string cache_dir() const override { return dir; }
    } app;
    app.dir = home() + "/.cache/dev.korvel.files";
    std::filesystem::create_directories(app.dir + "/remote");
    // A run that is gone left a part name in a folder it recorded.
    pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    auto copies = home() + "/copies";
    auto part = copies + "/.korvel-part-" + std::to_string(dead) + "-1";
    std::filesystem::create_directories(part);
    auto records = home() + "/.local/share/dev.korvel.files/parts";
    std::filesystem::create_directories(records);
    std::ofstream(records + "/" + std::to_string(dead) + "-1") << copies;

    // A batch rename of a run that is gone, killed while an item was under its temporary name.
    auto journals = home() + "/.local/share/dev.korvel.files/rename-journal";
    rename::set_rename_journal_dir(journals);
    temp().write_file("files/.korvel-rename-1-0", "item");
    auto folder = temp().path() + "/files";
    rename::JournalRing ring { folder + "/.korvel-rename-1-0", { { folder + "/a", folder + "/b", 0, 0 } } };
    pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    {
        auto journal = rename::RenameJournal::write(std::span(&ring, 1));
        ASSERT_OK(journal);
        for (auto const& entry : std::filesystem::directory_iterator(journals))
            std::filesystem::rename(entry.path(), journals + "/" + std::to_string(gone) + "-1");
    }
    rename::set_rename_journal_dir("");

    AppState state;
    testing::internal::CaptureStderr();
    setup_app(app, state);
    auto lines = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(state.watchers && state.jobs && state.terminals && state.servers);
    EXPECT_TRUE(state.servers && state.servers->prompter);
    EXPECT_FALSE(std::filesystem::exists(app.dir + "/remote"));
    // Both watchers start here, so nothing is said; a folder can be watched.
    EXPECT_EQ(lines, "");
    state.watchers->update(Watchers::Map::Folder, "left", home());
    EXPECT_EQ(state.watchers->watched(Watchers::Map::Folder, "left"), home());

    // The clean-up thread finishes the batch and removes its journal.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::is_empty(journals) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::is_empty(journals));
    EXPECT_EQ(test::read_file(folder + "/b"), "item");
    rename::set_rename_journal_dir("");
    // The clean-up thread removes the part name too.
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((std::filesystem::exists(part) || !std::filesystem::is_empty(records)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(std::filesystem::exists(part));
    EXPECT_TRUE(std::filesystem::is_empty(records));
    PartFolders::set_record_dir("");
}

TEST(OpenSettings, OpensTheWindowOnTheUsableTab)
{
    struct Case {
        char const* label;
        std::optional<std::string> tab;
        char const* page;
    };
    Case const cases[] = {
        { "no tab", std::nullopt, "index.html" },
        { "keyboard", "keyboard", "index.html#settings/keyboard" },
        { "mixed case", "General", "index.html#settings/General" },
        { "empty", "", "index.html" },
        { "digit", "tab2", "index.html" },
        { "hyphen", "a-b", "index.html" },
        { "path", "../x", "index.html" },
        { "hash", "a#b", "index.html" },
        { "not ascii", "général", "index.html" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        FakeApp app;
        EXPECT_FALSE(open_settings_window(app, c.tab).has_value());
        EXPECT_EQ(app.calls, (std::vector<std::string> { std::string("create settings ") + c.page + " Settings 720x560" }));
    }
}

TEST(OpenSettings, BringsAnOpenWindowForward)
{
    FakeApp app;
    app.windows.push_back("settings");
    EXPECT_FALSE(open_settings_window(app, "updates").has_value());
    EXPECT_EQ(app.calls, (std::vector<std::string> { "emit settings-tab \"updates\"", "unminimize settings", "focus settings" }));

    app.calls.clear();
    EXPECT_FALSE(open_settings_window(app, "x1").has_value());
    EXPECT_EQ(app.calls, (std::vector<std::string> { "unminimize settings", "focus settings" }));
}

TEST(OpenSettings, ShellFailuresAnswerOther)
{
    FakeApp open;
    open.windows.push_back("settings");
    open.fail_focus = "the window is gone";
    EXPECT_EQ(open_settings_window(open, std::nullopt), (CommandError { "other", "the window is gone" }));

    FakeApp closed;
    closed.fail_create = "a window with label `settings` already exists";
    EXPECT_EQ(open_settings_window(closed, std::nullopt),
        (CommandError { "other", "a window with label `settings` already exists" }));
}

}
}

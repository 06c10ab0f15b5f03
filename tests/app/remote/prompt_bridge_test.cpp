// A log-in question as a page sees it: through the program's real application, bridge and
// command dispatcher, with only the transport replaced by a recorder.

#include "app/commands/dispatch.h"
#include "app/setup/setup_app.h"
#include "shell/app/application.h"
#include "shell/bridge/bridge.h"
#include "shell/config/app_context.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

using namespace korvel;

namespace {

// A host with one window, "main", and nothing else.
struct OneWindowHost final : shell::Host {
    std::string_view kind() const override { return "test"; }
    void post_main(std::function<void()> work) override { work(); }
    std::vector<std::string> window_labels() const override { return { "main" }; }
    shell::WindowError create_window(shell::WindowOptions const&) override { return "no windows here"; }
    shell::WindowError close_window(std::string const&) override { return std::nullopt; }
    shell::WindowError focus_window(std::string const&) override { return std::nullopt; }
    shell::WindowError unminimize_window(std::string const&) override { return std::nullopt; }
    void start_dragging(std::string const&) override { }
    void toggle_maximize(std::string const&) override { }
    void show_message(std::string const&, shell::Json, std::function<void(shell::Json)>) override { }
    shell::WindowError open_file_dialog(std::string const&, shell::Json, std::function<void(shell::Json)>) override
    {
        return "no file dialogs here";
    }
    void popup_menu(std::string const&, shell::Json, shell::Json, std::function<void(shell::Json)>) override { }
};

struct PageTexts {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> texts;

    shell::PageSender sender()
    {
        return [this](std::string text) {
            std::lock_guard lock(mutex);
            texts.push_back(std::move(text));
            arrived.notify_all();
        };
    }
    std::string next()
    {
        std::unique_lock lock(mutex);
        if (!arrived.wait_for(lock, std::chrono::seconds(10), [this] { return !texts.empty(); }))
            return "<nothing>";
        auto text = texts.front();
        texts.erase(texts.begin());
        return text;
    }
};

class PromptBridgeTest : public test::HomeTest {
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        auto outcome = shell::app_context({ });
        ASSERT_TRUE(outcome.context);
        shell::Builder builder;
        builder.setup([this](shell::Application& app) { setup_app(app, state); })
            .invoke_handler([this](shell::Request& request) { return dispatch && dispatch(request); });
        app = builder.build(std::move(outcome.context));
        dispatch = make_command_handler(CommandEnvironment { *app, state, runtime });
        app->attach_host(host);
        testing::internal::CaptureStderr();
        app->run_setup();
        testing::internal::GetCapturedStderr();
        page = app->bridge().open_page("main", shell::Origin::local(), texts.sender());
    }

    void send(std::string const& text) { app->bridge().receive(page, text); }

    Runtime runtime { 2 };
    AppState state;
    shell::CommandHandler dispatch;
    OneWindowHost host;
    std::unique_ptr<shell::Application> app;
    PageTexts texts;
    shell::PageId page { 0 };
};

}

TEST_F(PromptBridgeTest, APageReceivesTheQuestionAndSettlesIt)
{
    auto& prompter = state.servers->prompter;
    ASSERT_TRUE(prompter);
    // Nobody listens yet: the question cannot be sent and resolves at once.
    EXPECT_FALSE(prompter->trust_host("box", "ssh-ed25519", "SHA256:x").wait());

    send(R"js({"id": 1, "cmd": "plugin:event|listen", "args": {"event": "remote-prompt"}})js");
    EXPECT_NE(texts.next().find(R"js("id":1,"ok":)js"), std::string::npos);

    auto question = prompter->trust_host("box (box.lan)", "ssh-ed25519", "SHA256:abc");
    EXPECT_EQ(texts.next(),
        R"js({"event":"remote-prompt","payload":{"kind":"trustHost","id":2,"host":"box (box.lan)","keyType":"ssh-ed25519","fingerprint":"SHA256:abc"}})js");
    auto phrase = prompter->passphrase("/root/.ssh/id_ed25519", false);
    EXPECT_EQ(texts.next(),
        R"js({"event":"remote-prompt","payload":{"kind":"passphrase","id":3,"key":"/root/.ssh/id_ed25519","retry":false}})js");

    send(R"js({"id": 2, "cmd": "remote_answer", "args": {"id": 3, "answer": {"accept": true, "secret": "phrase"}}})js");
    EXPECT_EQ(texts.next(), R"js({"id":2,"ok":null})js");
    EXPECT_EQ(std::move(phrase).wait(), std::optional<std::string>("phrase"));

    send(R"js({"id": 3, "cmd": "remote_answer", "args": {"id": 2, "answer": {"secret": "x"}}})js");
    EXPECT_EQ(texts.next(),
        R"js({"id":3,"err":"invalid args `answer` for command `remote_answer`: missing field `accept`"})js");
    EXPECT_TRUE(prompter->is_pending(2));
    send(R"js({"id": 4, "cmd": "remote_answer", "args": {"id": 2, "answer": [true]}})js");
    EXPECT_EQ(texts.next(), R"js({"id":4,"ok":null})js");
    EXPECT_TRUE(std::move(question).wait());
    EXPECT_EQ(prompter->pending_count(), 0u);
}

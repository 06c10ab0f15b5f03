/*
 * Drives a whole application through its bridge as a page would: JSON text goes in through
 * receive, and whatever the bridge sends back is recorded and compared. The fixture joins a fake
 * host that logs window calls, a handler with a few fixed commands, and a helper that pairs a
 * request with its answer by id. Commands either answer inside receive or park their reply in a
 * list, so that a test can answer later, from another thread, or drop it. The fake host runs
 * posted work at once, so no event loop is needed. Taking the recorded texts empties the record,
 * so leftovers must be taken before the next step is checked.
 */
#include "shell/app/application.h"
#include "shell/bridge/bridge.h"
#include "shell/config/app_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>

namespace korvel::shell {
namespace {

// A page that records every text the bridge sends it.
struct RecordedPage {
    // Guards texts, because replies may be sent from several threads at once.
    std::mutex mutex;
    std::vector<Json> texts;

    // The returned function keeps a pointer to this record, so the record must stay in place while
    // the bridge can still send to it.
    PageSender sender()
    {
        return [this](std::string text) {
            std::lock_guard lock(mutex);
            // Parsing throws on text that is not JSON, so whatever ends up in the record was well
            // formed.
            texts.push_back(Json::parse(text));
        };
    }

    std::vector<Json> take()
    {
        std::lock_guard lock(mutex);
        // Hands out the texts and leaves an empty list under the same lock, so no text is lost or
        // seen twice between two takes.
        return std::exchange(texts, {});
    }
};

// A host without windows of its own: it records what the shell asked of it.
struct FakeHost final : Host {
    std::vector<std::string> labels { "main" };
    std::vector<std::string> calls;
    // The callback of the last message dialog. The request stays open until a test calls it with
    // the user's choice.
    std::function<void(Json)> pending_dialog;
    Json popped; // The last menu shown.

    std::string_view kind() const override { return "fake"; }
    // Runs the work on the calling thread before returning, which lets a test read the effects
    // right after the call.
    void post_main(std::function<void()> work) override { work(); }
    std::vector<std::string> window_labels() const override { return labels; }
    // An empty result means success and a string is the error text, as in open_file_dialog below.
    WindowError create_window(WindowOptions const& options) override
    {
        calls.push_back("create " + options.label);
        return std::nullopt;
    }
    WindowError close_window(std::string const& label) override
    {
        calls.push_back("close " + label);
        return std::nullopt;
    }
    WindowError focus_window(std::string const& label) override
    {
        calls.push_back("focus " + label);
        return std::nullopt;
    }
    WindowError unminimize_window(std::string const& label) override
    {
        calls.push_back("unminimize " + label);
        return std::nullopt;
    }
    void start_dragging(std::string const& label) override { calls.push_back("drag " + label); }
    void toggle_maximize(std::string const& label) override { calls.push_back("maximize " + label); }
    void show_message(std::string const&, Json, std::function<void(Json)> done) override
    {
        pending_dialog = std::move(done);
    }
    // Fails without calling the callback, so the answer has to come from the returned error text.
    WindowError open_file_dialog(std::string const&, Json, std::function<void(Json)>) override
    {
        return "no file dialogs here";
    }
    void popup_menu(std::string const&, Json tree, Json, std::function<void(Json)> done) override
    {
        // The tree is stored before the callback runs, so it is already in place when the choice
        // is reported.
        popped = std::move(tree);
        // Acts as if the user picked the item with the id copy at once, whether or not the tree
        // has such an item.
        done("copy");
    }
};

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto outcome = app_context({});
        // A fatal failure here ends SetUp and keeps the test body from running with a null app.
        ASSERT_TRUE(outcome.context);
        Builder builder;
        builder.plugin("dialog").plugin("updater").plugin("process").invoke_handler(
            [this](Request& request) { return handle(request); });
        app = builder.build(std::move(outcome.context));
        app->attach_host(host);
        page = app->bridge().open_page("main", Origin::local(), main.sender());
    }

    // Program commands arrive here. Returning true claims the command, even if its reply is still
    // open; returning false makes the bridge answer that the command was not found.
    bool handle(Request& request)
    {
        // Recorded before any name is compared, so unknown commands show up too, while messages
        // refused earlier leave no trace.
        seen.push_back(request.key);
        if (request.key == "echo") {
            request.reply.ok(request.args);
            return true;
        }
        if (request.key == "written") {
            // Passes an answer that is already JSON text, where ok takes a value.
            request.reply.ok_text(R"({"entries":[1,2],"path":"/t"})");
            return true;
        }
        if (request.key == "later") {
            // Moving the reply out keeps the request open after the handler returns. Destroying it
            // later without an answer sends a refusal.
            held.push_back(std::move(request.reply));
            return true;
        }
        if (request.key == "stream") {
            auto channel = app->channel(request.window, request.args["__channel"].get<std::uint64_t>());
            for (int i = 0; i < 3; ++i)
                channel.send(i);
            // Answered after the three sends, which is the order the channel test expects to see
            // at the page.
            request.reply.ok(nullptr);
            return true;
        }
        return false;
    }

    // Sends one request with a fresh id and returns the text that carries this id, or null when
    // none has arrived yet. It empties the main page's record, so events and channel messages that
    // came along are dropped; tests that need those use receive and take directly.
    Json call(std::string const& cmd, Json args = Json::object(), PageId on = 0)
    {
        // Shared by all tests of the process, so ids keep growing from one test to the next.
        static int next = 1;
        int id = next++;
        app->bridge().receive(on ? on : page, Json { { "id", id }, { "cmd", cmd }, { "args", args } }.dump());
        for (auto& text : main.take()) {
            if (text.contains("id") && text["id"] == id)
                return text;
        }
        return nullptr;
    }

    // Declared before app and so destroyed after it, since the app works with this very object.
    FakeHost host;
    std::unique_ptr<Application> app;
    RecordedPage main;
    PageId page { 0 };
    std::vector<std::string> seen;
    // Declared last and so destroyed first: replies still held at the end of a test are refused
    // while app and main still exist.
    std::vector<Reply> held;
};

TEST_F(BridgeTest, RoutesProgramCommandsAndAnswersUnknownOnes)
{
    app->bridge().receive(page, R"({"id": 41, "cmd": "echo", "args": {"a": 1}})");
    EXPECT_EQ(main.take(), (std::vector<Json> { { { "id", 41 }, { "ok", { { "a", 1 } } } } }));
    // The key reaches the handler with its capital letter intact, and the error repeats it in the
    // same form.
    auto unknown = call("List_dir", { { "path", "/" } });
    EXPECT_EQ(unknown["err"], "Command List_dir not found");
    EXPECT_EQ(seen.back(), "List_dir");
}

TEST_F(BridgeTest, AnswersArgumentsAndRefusalsAsValues)
{
    auto echoed = call("echo", { { "path", "/tmp" } });
    EXPECT_EQ(echoed["ok"], (Json { { "path", "/tmp" } }));

    // SetUp adds the dialog plugin, so its save command exists for the bridge but is refused by
    // the ACL. The tray plugin was never added, which gives a different error.
    auto refused = call("plugin:dialog|save");
    EXPECT_EQ(refused["err"], "Command plugin:dialog|save not allowed by ACL");
    auto missing = call("plugin:tray|new");
    EXPECT_EQ(missing["err"], "plugin tray not found");
    // The app service answers although SetUp does not name it as a plugin.
    EXPECT_EQ(call("plugin:app|version")["ok"], "0.1.1");
    EXPECT_EQ(call("plugin:updater|download_and_install")["err"], "There is no update to install");

    app->bridge().receive(page, R"({"id": 90, "cmd": "echo", "args": [1]})");
    auto texts = main.take();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]["err"], "The arguments of echo are not an object");
}

// Wraps the number 1 in arrays: nested(2) gives [[1]].
std::string nested(std::size_t levels)
{
    return std::string(levels, '[') + "1" + std::string(levels, ']');
}

// What the desktop host's message handler and the serve host's socket both hand the bridge.
TEST_F(BridgeTest, DeepMessagesAreRefusedAndTheBridgeLivesOn)
{
    // Listening first means that a deep payload that slipped through would appear as a third text
    // below. The call also takes the answer to listen out of the record.
    call("plugin:event|listen", { { "event", "deep" } });
    auto deep = nested(100'000);
    app->bridge().receive(page, R"({"id": 5, "cmd": "echo", "args": {"a": )" + deep + R"(, "b": 1}})");
    app->bridge().receive(page, R"({"id": 6, "cmd": "plugin:event|emit", "args": {"event": "deep", "payload": )" + deep + "}}");
    auto texts = main.take();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], (Json { { "id", 5 }, { "err", "The message is nested deeper than 512 levels" } }));
    EXPECT_EQ(texts[1]["id"], 6);
    // The deep echo was refused before it reached the handler, and the plugin commands do not pass
    // through the handler at all.
    EXPECT_EQ(seen.size(), 0u);

    // As deep as a page may go, the payload reaches the listener whole.
    app->bridge().receive(page, R"({"id": 7, "cmd": "plugin:event|emit", "args": {"event": "deep", "payload": )" + nested(500) + "}}");
    // The emitting page listens too, so it gets the event first and the answer to its emit second.
    // The 500 arrays sit inside the message object and its args, 502 levels in all and below the
    // limit of 512.
    texts = main.take();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]["payload"].dump(), nested(500));
    EXPECT_EQ(call("echo", { { "a", 1 } })["ok"], (Json { { "a", 1 } }));
}

TEST_F(BridgeTest, AnswersEveryMessageWhoseIdCanBeReadAndTellsThePageOfTheOthers)
{
    struct Row {
        char const* text;
        Json id;
        char const* problem;
    };
    // Each text carries a usable id but fails in its own way: cut off, half a surrogate pair,
    // arguments that are no object, no command, a doubled command. The problem is only a fragment
    // to look for in the error text.
    Row const answered[] = {
        { R"({"id": 1, "cmd": "echo", "args": {"path": )", 1, "syntax error" },
        { R"({"id": "two", "cmd": "echo", "args": {"name": "\ud800"}})", "two", "surrogate" },
        { R"({"id": 3, "cmd": "echo", "args": 5})", 3, "The arguments of echo are not an object" },
        { R"({"id": 4.5})", 4.5, "The request names no command" },
        { R"({"id": 5, "cmd": "echo", "cmd": "plugin:window|close"})", 5, "The message holds the key cmd more than once" },
    };
    for (auto const& [text, id, problem] : answered) {
        SCOPED_TRACE(text);
        app->bridge().receive(page, text);
        auto texts = main.take();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0]["id"], id);
        ASSERT_TRUE(texts[0]["err"].is_string());
        EXPECT_NE(texts[0]["err"].get<std::string>().find(problem), std::string::npos) << texts[0]["err"];
    }
    // The doubled cmd named plugin:window|close last. An empty call list shows that this command
    // was not run.
    EXPECT_TRUE(host.calls.empty());

    // An id must be a string or a number that can be held. Null, booleans, arrays, objects, an
    // overflowing 1e400 and a lone surrogate cannot be matched to a request, so the page gets a
    // notice without an id instead of an answer.
    for (char const* text : { "not json", "[1]", R"({"cmd": "echo"})", R"({"id": null, "cmd": "echo"})",
             R"({"id": true, "cmd": "echo"})", R"({"id": [1], "cmd": "echo"})", R"({"id": {}, "cmd": "echo"})",
             R"({"id": 1e400, "cmd": "echo"})", R"({"id": "\udc00", "cmd": "echo"})" }) {
        SCOPED_TRACE(text);
        testing::internal::CaptureStderr();
        app->bridge().receive(page, text);
        auto error = testing::internal::GetCapturedStderr();
        // One line break means exactly one line was logged for the message.
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
        auto texts = main.take();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0]["shell"], "unreadable");
        EXPECT_FALSE(texts[0].contains("id"));
    }
    // Several of these texts name echo correctly, yet none of them may run it.
    EXPECT_TRUE(seen.empty());
}

TEST_F(BridgeTest, RepeatedKeysGoToTheCommandBesideItsArgumentsAndNeverIntoPayloads)
{
    std::vector<RepeatedKey> given;
    // The app from SetUp goes before its replacement is built, because this test needs a handler
    // that copies the repeated keys. The old page id goes with it, so a new page is opened below.
    app = nullptr;
    Builder builder;
    builder.invoke_handler([&given](Request& request) {
        given = request.repeated;
        request.reply.ok(request.args);
        return true;
    });
    auto outcome = app_context({});
    ASSERT_TRUE(outcome.context);
    app = builder.build(std::move(outcome.context));
    app->attach_host(host);
    page = app->bridge().open_page("main", Origin::local(), main.sender());

    app->bridge().receive(page, R"({"id": 1, "cmd": "list_dir", "args": {"path": "/", "path": "/etc", "sort": {"key": "a", "key": "b"}}})");
    auto texts = main.take();
    ASSERT_EQ(texts.size(), 1u);
    // The last value stands at both levels: path becomes /etc and sort.key becomes b.
    EXPECT_EQ(texts[0]["ok"].dump(), R"({"path":"/etc","sort":{"key":"b"}})");
    ASSERT_EQ(given.size(), 2u);
    // Paths are relative to the arguments here, so a key repeated directly in args has the empty
    // path and one inside sort has /sort.
    EXPECT_EQ(given[0].object, "");
    EXPECT_EQ(given[0].key, "path");
    EXPECT_EQ(given[1].object, "/sort");

    app->bridge().receive(page, R"({"id": 2, "cmd": "plugin:event|listen", "args": {"event": "e"}})");
    app->bridge().receive(page, R"({"id": 3, "cmd": "plugin:event|emit", "args": {"event": "e", "payload": {"a": 1, "a": {"b": 2, "b": 3}}}})");
    texts = main.take();
    // The answer to listen, the event, then the answer to emit. The payload at index 1 keeps its
    // last values and carries no mark of the repeated keys.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1]["payload"].dump(), R"({"a":{"b":3}})");
}

TEST_F(BridgeTest, AnswersWrittenAsTextGoOutAsWritten)
{
    app->bridge().receive(page, R"({"id": 12, "cmd": "written"})");
    // The written text becomes the value of ok itself, an object and not a quoted string.
    EXPECT_EQ(main.take(), (std::vector<Json> { Json::parse(R"({"id":12,"ok":{"entries":[1,2],"path":"/t"}})") }));
}

TEST_F(BridgeTest, CountsAPagesUnansweredRequestsUntilTheirAnswerLeaves)
{
    auto& bridge = app->bridge();
    // Taken before the first request, so it lies before the start of all of them.
    auto since = UnansweredRequests::Clock::now();
    for (int id = 1; id <= 3; ++id)
        bridge.receive(page, Json { { "id", id }, { "cmd", "later" } }.dump());
    bridge.receive(page, R"({"id": 4, "cmd": "echo", "args": {}})");
    // A second page with the same window label. Counts belong to the page id, not to the window,
    // so this one stays at zero.
    auto other = bridge.open_page("main", Origin::local(), [](std::string) { });
    // Four requests went in, but echo was answered inside receive, which leaves the three held
    // ones.
    EXPECT_EQ(bridge.unanswered(page, since).all, 3u);
    EXPECT_EQ(bridge.unanswered(other, since).all, 0u);
    held[0].ok(1);
    EXPECT_EQ(bridge.unanswered(page, since).all, 2u);
    held[1].ok_text("2");
    EXPECT_EQ(bridge.unanswered(page, since).all, 1u);
    held.pop_back(); // Dropped unanswered: answered with a refusal.
    EXPECT_EQ(bridge.unanswered(page, since).all, 0u);
    // The echo, the two answers given above and the refusal for the dropped reply.
    EXPECT_EQ(main.take().size(), 4u);
}

TEST_F(BridgeTest, TellsHowManyUnansweredRequestsStartedSinceAMoment)
{
    using Clock = UnansweredRequests::Clock;
    auto& bridge = app->bridge();
    bridge.receive(page, R"({"id": 1, "cmd": "later"})");
    auto between = Clock::now();
    // Waits for the clock to tick, so the second request starts strictly after this moment even
    // where the clock is coarse.
    while (Clock::now() == between) { }
    bridge.receive(page, R"({"id": 2, "cmd": "later"})");
    bridge.receive(page, R"({"id": 3, "cmd": "later"})");

    // All three are open, but only requests 2 and 3 started after the moment taken between them.
    auto counts = bridge.unanswered(page, between);
    EXPECT_EQ(counts.all, 3u);
    EXPECT_EQ(counts.since, 2u);
    ASSERT_TRUE(counts.first_since);
    EXPECT_GT(*counts.first_since, between);
    // The first of those answered: the next one is the first.
    held[1].ok(2);
    // Request 2 is answered, so request 3 is now the first. The two may have started within one
    // clock tick, so its moment is only required to be no earlier.
    auto later = bridge.unanswered(page, between);
    EXPECT_EQ(later.since, 1u);
    EXPECT_GE(*later.first_since, *counts.first_since);
    EXPECT_EQ(bridge.unanswered(page, Clock::now()).since, 0u);
    EXPECT_FALSE(bridge.unanswered(page, Clock::now()).first_since);
    // A page id the bridge does not know counts as having nothing open, not as an error.
    EXPECT_EQ(bridge.unanswered(12345, between).all, 0u);
}

TEST_F(BridgeTest, TellsWhichMessagesAreAnsweredInPlace)
{
    auto& bridge = app->bridge();
    // Decides for the program's own commands: echo is in place, later is not.
    bridge.set_in_place_commands([](std::string_view key) { return key == "echo"; });
    // True means that nothing has to be waited for. Texts that can only be refused count as in
    // place as well, such as a cmd of 7 or a plugin that does not exist, while a popup, a message
    // dialog and an update check do not.
    std::pair<char const*, bool> const cases[] = {
        { R"({"answer": 1, "value": true})", true },
        { "not JSON", true },
        { R"({"cmd": "later"})", true },
        { R"({"id": 1, "cmd": 7})", true },
        { R"({"id": 1, "cmd": "later"})", false },
        { R"({"id": 1, "cmd": "echo"})", true },
        { R"({"id": 1, "cmd": "plugin:event|unlisten", "args": {"event": "x", "id": 1}})", true },
        { R"({"id": 1, "cmd": "plugin:resources|close", "args": {"rid": 1}})", true },
        { R"({"id": 1, "cmd": "plugin:menu|new"})", true },
        { R"({"id": 1, "cmd": "plugin:menu|popup"})", false },
        { R"({"id": 1, "cmd": "plugin:dialog|message"})", false },
        { R"({"id": 1, "cmd": "plugin:updater|check"})", false },
        { R"({"id": 1, "cmd": "plugin:nosuch|x"})", true },
    };
    for (auto const& [text, in_place] : cases)
        EXPECT_EQ(bridge.answers_in_place(parse_page_message(text)), in_place) << text;
}

TEST_F(BridgeTest, AnswersExactlyOnceEvenWhenTheCommandDropsItsReply)
{
    app->bridge().receive(page, R"({"id": 7, "cmd": "later"})");
    EXPECT_TRUE(main.take().empty());
    auto reply = std::move(held.back());
    // The first answer closes the request; the next two calls send nothing and raise no error.
    reply.ok("first");
    reply.ok("second");
    reply.err("third");
    auto texts = main.take();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], (Json { { "id", 7 }, { "ok", "first" } }));

    app->bridge().receive(page, R"({"id": 8, "cmd": "later"})");
    // Destroys two replies: the emptied one of request 7, which must stay silent, and the open one
    // of request 8, which sends a refusal. Hence exactly one text.
    held.clear();
    texts = main.take();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].contains("err"));
}

TEST_F(BridgeTest, ARemotePageAndAStrangeWindowGetNothing)
{
    RecordedPage remote;
    // The window label is the same as that of the local page, so only the origin can cause the
    // refusals.
    auto remote_page = app->bridge().open_page("main", Origin::remote("https://example.com/"), remote.sender());
    app->bridge().receive(remote_page, R"({"id": 1, "cmd": "echo"})");
    app->bridge().receive(remote_page, R"({"id": 2, "cmd": "plugin:window|close"})");
    auto texts = remote.take();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]["err"], "Command echo not allowed by ACL");
    EXPECT_EQ(texts[1]["err"], "Command plugin:window|close not allowed by ACL");
    EXPECT_TRUE(host.calls.empty());

    RecordedPage stranger;
    // The opposite case: the origin is local, but the window label is one that is granted nothing.
    auto stranger_page = app->bridge().open_page("other", Origin::local(), stranger.sender());
    app->bridge().receive(stranger_page, R"({"id": 1, "cmd": "plugin:event|listen", "args": {"event": "x"}})");
    EXPECT_EQ(stranger.take().at(0)["err"], "Command plugin:event|listen not allowed by ACL");
}

TEST_F(BridgeTest, EventsReachListeningPagesInOrder)
{
    RecordedPage settings;
    auto settings_page = app->bridge().open_page("settings", Origin::local(), settings.sender());
    // The answer to listen is the listener's id, which unlisten needs further down.
    auto listener = call("plugin:event|listen", { { "event", "job-progress" } })["ok"];
    ASSERT_TRUE(listener.is_number_unsigned());
    app->bridge().receive(settings_page, R"({"id": 1, "cmd": "plugin:event|listen", "args": {"event": "settings-tab"}})");
    // Drops the answer to listen, so that only events are left to compare.
    settings.take();

    // Payloads given as values and as written text go out in the order they were emitted.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(i % 2 == 0 ? app->emit("job-progress", i) : app->emit_text("job-progress", std::to_string(i)));
    EXPECT_TRUE(app->emit("settings-tab", "keyboard"));
    // The result tells whether the event had a listener.
    EXPECT_FALSE(app->emit("nobody-listens", nullptr));
    EXPECT_FALSE(app->emit_text("nobody-listens", "null"));

    auto texts = main.take();
    ASSERT_EQ(texts.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(texts[i], (Json { { "event", "job-progress" }, { "payload", i } }));
    EXPECT_EQ(settings.take(), (std::vector<Json> { { { "event", "settings-tab" }, { "payload", "keyboard" } } }));

    // The main page listens for this event, but the settings page listens only for settings-tab,
    // so nothing is delivered.
    EXPECT_FALSE(app->emit_to("settings", "job-progress", 1));
    call("plugin:event|unlisten", { { "event", "job-progress" }, { "id", listener } });
    EXPECT_FALSE(app->emit("job-progress", 9));
    EXPECT_TRUE(main.take().empty());
}

TEST_F(BridgeTest, PagesEmitToEveryWindowOrToOne)
{
    RecordedPage settings;
    auto settings_page = app->bridge().open_page("settings", Origin::local(), settings.sender());
    app->bridge().receive(settings_page, R"({"id": 1, "cmd": "plugin:event|listen", "args": {"event": "prefs-changed"}})");
    call("plugin:event|listen", { { "event", "prefs-changed" } });
    settings.take();

    // Sent by the main page without a target, and still received by the settings page. The main
    // page's own copy is discarded by call.
    call("plugin:event|emit", { { "event", "prefs-changed" } });
    EXPECT_EQ(settings.take().size(), 1u);
    call("plugin:event|emit_to", { { "target", "settings" }, { "event", "prefs-changed" }, { "payload", 3 } });
    auto texts = settings.take();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]["payload"], 3);
}

TEST_F(BridgeTest, ChannelMessagesArriveInOrderBeforeTheAnswer)
{
    app->bridge().receive(page, R"({"id": 5, "cmd": "stream", "args": {"__channel": 4}})");
    auto texts = main.take();
    ASSERT_EQ(texts.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(texts[i], (Json { { "channel", 4 }, { "message", i } }));
    EXPECT_EQ(texts[3], (Json { { "id", 5 }, { "ok", nullptr } }));

    auto channel = app->channel("main", 4);
    // The channel object outlives its page; from here on its send reports false and delivers
    // nothing.
    app->bridge().close_page(page);
    EXPECT_FALSE(channel.send("after"));
}

TEST_F(BridgeTest, WhatAPageHoldsThroughAChannelEndsWithThePage)
{
    int ended = 0;
    auto channel = app->channel("main", 4);
    channel.when_gone([&] { ++ended; });
    channel.when_gone([&] { ++ended; });
    EXPECT_EQ(ended, 0);
    // The next page of the window does not hold the old page's channel.
    RecordedPage next;
    // Opening a second page in the same window does not close the first, so the callbacks have to
    // wait for close_page of the old id.
    auto reloaded = app->bridge().open_page("main", Origin::local(), next.sender());
    EXPECT_EQ(ended, 0);
    app->bridge().close_page(page);
    EXPECT_EQ(ended, 2);
    // Closing a page a second time does nothing, as its callbacks have already run.
    app->bridge().close_page(page);
    EXPECT_EQ(ended, 2);
    // A channel of a page that has gone runs it at once.
    channel.when_gone([&] { ++ended; });
    EXPECT_EQ(ended, 3);
    // Callbacks of the old page were not handed over to the new one, so the count stays at 3.
    app->bridge().close_page(reloaded);
    EXPECT_EQ(ended, 3);
}

TEST_F(BridgeTest, RepliesFromManyThreadsAllArriveOnce)
{
    for (int i = 0; i < 50; ++i)
        app->bridge().receive(page, Json { { "id", 1000 + i }, { "cmd", "later" } }.dump());
    std::vector<std::thread> threads;
    // Each thread owns one reply. The lambda must be mutable because answering changes the reply
    // it captured.
    for (auto& reply : held)
        threads.emplace_back([reply = std::move(reply)]() mutable { reply.ok(true); });
    // All threads are joined before the record is read, so no answer can still be on its way.
    for (auto& thread : threads)
        thread.join();
    auto texts = main.take();
    std::set<int> ids;
    for (auto const& text : texts)
        ids.insert(text["id"].get<int>());
    // Fifty texts rule out a lost or an extra answer, and fifty different ids rule out one request
    // answered in place of another.
    EXPECT_EQ(texts.size(), 50u);
    EXPECT_EQ(ids.size(), 50u);
}

TEST_F(BridgeTest, WindowServicesActOnTheCallingWindow)
{
    // No request names a window, so the label main in the recorded calls must come from the
    // calling page.
    EXPECT_EQ(call("plugin:window|close")["ok"], nullptr);
    EXPECT_EQ(call("plugin:window|start_dragging")["ok"], nullptr);
    EXPECT_EQ(call("plugin:window|internal_toggle_maximize")["ok"], nullptr);
    EXPECT_EQ(host.calls, (std::vector<std::string> { "close main", "drag main", "maximize main" }));
    EXPECT_TRUE(call("plugin:window|theme").contains("err"));
}

TEST_F(BridgeTest, MessageDialogsAnswerWhenTheUserDoes)
{
    app->bridge().receive(page, R"({"id": 3, "cmd": "plugin:dialog|message", "args": {"message": "Sure?"}})");
    EXPECT_TRUE(main.take().empty());
    ASSERT_TRUE(host.pending_dialog);
    // The user's choice, passed through the stored callback, becomes the value of the answer.
    host.pending_dialog(true);
    EXPECT_EQ(main.take().at(0), (Json { { "id", 3 }, { "ok", true } }));
    // The error text returned by the host reaches the page unchanged.
    EXPECT_EQ(call("plugin:dialog|open")["err"], "no file dialogs here");
}

TEST_F(BridgeTest, MenusKeepTheirModelAndSendTheChosenItemOnTheHandler)
{
    // Builds a menu with one normal item and a separator. The handler names channel 9, on which a
    // choice is sent later.
    auto made = call("plugin:menu|new",
        { { "kind", "Menu" }, { "handler", { { "__channel", 9 } } },
            { "options",
                { { "items",
                    Json::array({ { { "id", "copy" }, { "text", "&Copy" }, { "accelerator", "CmdOrCtrl+C" } },
                        { { "kind", "Predefined" }, { "item", "Separator" } } }) } } } });
    ASSERT_TRUE(made["ok"].is_array()) << made.dump();
    // The first element of the answer is the handle by which later commands name this menu.
    auto rid = made["ok"][0];
    EXPECT_EQ(call("plugin:menu|set_as_app_menu", { { "rid", rid } })["ok"], nullptr);
    EXPECT_EQ(call("plugin:menu|items", { { "rid", rid } })["ok"].size(), 2u);

    // Uses receive directly because call would discard the channel message that arrives with the
    // answer.
    app->bridge().receive(page, Json { { "id", 77 }, { "cmd", "plugin:menu|popup" }, { "args", { { "rid", rid } } } }.dump());
    auto texts = main.take();
    // The host picks copy while the popup command runs, so the choice arrives on channel 9 before
    // the popup's own answer.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], (Json { { "channel", 9 }, { "message", "copy" } }));
    EXPECT_EQ(texts[1], (Json { { "id", 77 }, { "ok", nullptr } }));
}

TEST_F(BridgeTest, AMenuItemsIconReachesTheMenuShown)
{
    auto made = call("plugin:menu|new",
        { { "kind", "Menu" },
            { "options",
                { { "items",
                    Json::array({ { { "id", "editor" }, { "text", "Editor" }, { "icon", "/cache/app-icons/0a.png" } },
                        { { "id", "viewer" }, { "text", "Viewer" } } }) } } } });
    ASSERT_TRUE(made["ok"].is_array()) << made.dump();
    auto rid = made["ok"][0];
    call("plugin:menu|popup", { { "rid", rid } });
    auto const& items = host.popped["items"];
    ASSERT_EQ(items.size(), 2u) << host.popped.dump();
    EXPECT_EQ(items[0]["icon"], "/cache/app-icons/0a.png");
    // An item without an icon still carries the key, with null. The list is const here, and
    // reading a missing key from it would not be allowed.
    EXPECT_EQ(items[1]["icon"], nullptr);
}

TEST_F(BridgeTest, QuestionsToAPageAreAnsweredOnce)
{
    std::vector<Json> answers;
    ASSERT_TRUE(app->bridge().ask("main", { { "shell", "message" } }, [&](Json value) { answers.push_back(value); }));
    auto asked = main.take().at(0);
    // The bridge adds this key to the question; the page sends the same value back as answer.
    auto ask = asked["ask"];
    app->bridge().receive(page, Json { { "answer", ask }, { "value", false } }.dump());
    // The question was settled by the first answer, so this one must not reach the callback.
    app->bridge().receive(page, Json { { "answer", ask }, { "value", true } }.dump());
    EXPECT_EQ(answers, (std::vector<Json> { false }));
    // No settings page is open, so there is nobody to ask and the callback is not kept waiting.
    EXPECT_FALSE(app->bridge().ask("settings", Json::object(), [](Json) { }));
}

}
}

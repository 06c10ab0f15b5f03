/*
 * Stands in for the application around the terminal commands, so that a test can send a command
 * and watch what the session does afterwards. The fixture dispatches a request and waits for its
 * reply, while output and exits arrive separately on a channel that the fake application hands out
 * by id. Sessions send from threads of their own, so the channel and the map of channels are each
 * guarded by a mutex. The test and a command reach the same channel whichever asks for it first.
 */
#pragma once

// Runs the terminal commands through the dispatcher with channels whose messages a test can read.

#include "app/commands/dispatch.h"
#include "tests/app/command_harness.h"
#include "tests/support/temp_dir.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvel::test {

// Records a terminal channel's messages in order.
class TerminalChannel final : public shell::ChannelSink {
public:
    bool send(Json message) override
    {
        std::lock_guard lock(m_mutex);
        // Output is also joined into one string, so that a search finds text that was split over
        // several messages.
        if (message.value("kind", "") == "output")
            m_output += message["data"].get<std::string>();
        m_messages.push_back(std::move(message));
        m_changed.notify_all();
        return true;
    }

    void when_gone(std::function<void()> gone) override
    {
        std::lock_guard lock(m_mutex);
        m_when_gone.push_back(std::move(gone));
    }

    // The page that the channel leads to goes away.
    void go()
    {
        std::vector<std::function<void()>> gone;
        {
            std::lock_guard lock(m_mutex);
            // The callbacks are taken out under the lock and run without it: one that came back to
            // this channel would otherwise block on a mutex its own thread holds. A second call
            // finds the list empty and runs nothing.
            gone.swap(m_when_gone);
        }
        for (auto& run : gone)
            run();
    }

    bool wait_for_output(std::string const& text, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(m_mutex);
        // Searches from the very beginning, so text that came earlier satisfies the wait at once.
        // A caller that waits for something new needs text not used before.
        return m_changed.wait_for(lock, limit, [&] { return m_output.find(text) != std::string::npos; });
    }

    // The exit message, or none when it does not come within the time.
    std::optional<Json> wait_for_exit(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(m_mutex);
        // The condition is evaluated with the lock held, as exit_at requires, and an exit that has
        // already arrived is returned without waiting.
        if (!m_changed.wait_for(lock, limit, [&] { return exit_at().has_value(); }))
            return std::nullopt;
        return m_messages[*exit_at()];
    }

    std::vector<Json> messages() const
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    std::string output() const
    {
        std::lock_guard lock(m_mutex);
        return m_output;
    }

private:
    // The caller must hold m_mutex; locking it again here would deadlock, since the mutex is not
    // recursive.
    std::optional<std::size_t> exit_at() const
    {
        for (std::size_t i = 0; i < m_messages.size(); ++i) {
            if (m_messages[i].value("kind", "") == "exit")
                return i;
        }
        return std::nullopt;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Json> m_messages;
    std::string m_output;
    std::vector<std::function<void()>> m_when_gone;
};

class TerminalApp final : public shell::AppHandle {
public:
    bool emit(std::string const&, Json) override { return true; }
    bool emit_to(std::string const&, std::string const&, Json) override { return true; }
    // The first argument is ignored, so the id alone tells channels apart and each terminal in a
    // test needs a different one.
    shell::Channel channel(std::string const&, std::uint64_t id) override
    {
        std::lock_guard lock(m_mutex);
        // The lookup inserts an empty pointer for a new id, which is then filled in. channel_sink
        // does the same, so a test may ask for a channel before any terminal uses it.
        auto& sink = m_channels[id];
        if (!sink)
            sink = std::make_shared<TerminalChannel>();
        return shell::Channel(id, sink);
    }
    // Runs the work at once on the calling thread, as there is no main loop here.
    void post_main(std::function<void()> work) override { work(); }
    std::string cache_dir() const override { return { }; }

    std::shared_ptr<TerminalChannel> channel_sink(std::uint64_t id)
    {
        std::lock_guard lock(m_mutex);
        auto& sink = m_channels[id];
        if (!sink)
            sink = std::make_shared<TerminalChannel>();
        return sink;
    }

private:
    std::mutex m_mutex;
    std::map<std::uint64_t, std::shared_ptr<TerminalChannel>> m_channels;
};

class TerminalTest : public HomeTest {
protected:
    // As the program does at its end: the sessions' threads use the application.
    ~TerminalTest() override { EXPECT_TRUE(m_state.terminals->close_all(std::chrono::seconds(30))) << "a terminal thread did not end"; }

    Terminals& terminals() { return *m_state.terminals; }

    Answer call(std::string name, Json args)
    {
        auto sink = std::make_shared<RecordingSink>();
        shell::Request request { "main", std::move(name), std::move(args), shell::Reply(sink) };
        EXPECT_TRUE(dispatch_command(request, { m_app, m_state, m_runtime }));
        // Returns the command's reply only; what the shell does in response comes later through
        // the channel.
        return sink->wait();
    }

    // Opens a terminal whose channel is `channel`; answers its id, or 0 when it failed.
    std::uint32_t open(std::uint64_t channel, std::string const& cwd = { }, int cols = 80, int rows = 24)
    {
        auto answer = call("term_open", { { "cwd", cwd }, { "cols", cols }, { "rows", rows }, { "onEvent", { { "__channel", channel } } } });
        EXPECT_TRUE(answer.ok) << answer.value.dump();
        // Ids start at 1, which leaves 0 free to mean a failed open.
        return answer.ok ? answer.value.get<std::uint32_t>() : 0;
    }

    std::shared_ptr<TerminalChannel> channel(std::uint64_t id) { return m_app.channel_sink(id); }

    Answer write(std::uint32_t id, std::string const& data) { return call("term_write", { { "id", id }, { "data", data } }); }

    // Types `command` and waits for its output to end; the typed echo never holds "@<mark>@".
    bool run(std::uint32_t id, std::uint64_t channel_id, std::string const& command)
    {
        auto mark = "@" + std::to_string(++m_marks) + "@";
        // The first call waits for "@1@" but types echo @1'@', whose echo has a quote between the
        // 1 and the last @. Only the shell's output, with the quotes removed, holds the mark. The
        // final carriage return acts as the Enter key.
        auto line = command + "; echo @" + std::to_string(m_marks) + "'@'\r";
        EXPECT_TRUE(write(id, line).ok);
        return channel(channel_id)->wait_for_output(mark);
    }

    Json info(std::uint32_t id) { return call("term_info", { { "id", id } }).value; }

    // Waits until a job, not the shell, holds the terminal.
    bool busy(std::uint32_t id)
    {
        // Gives up after 500 polls with 10 ms between them, a little over 5 seconds. An unknown id
        // has a null idle, which does not equal false, so it counts as not busy.
        for (int i = 0; i < 500; ++i) {
            if (info(id)["idle"] == Json(false))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Declared ahead of m_state and so destroyed after it. The destructor's body has by then ended
    // the session threads that use it.
    TerminalApp m_app;
    AppState m_state { std::make_shared<Watchers>(), std::make_shared<Jobs>(), std::make_shared<Terminals>(),
        std::make_shared<RemoteState>() };
    Runtime m_runtime { 2 };
    // Shared by all terminals of a test, so no mark is used twice even when several commands run
    // in one shell.
    int m_marks { 0 };
};

}

#pragma once

// Drives the command dispatcher directly, with no shell: a fake application handle, shared state
// objects of its own, a small runtime, and answer handles that record what they are given.

#include "app/commands/dispatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace korvel::test {

struct Answer {
    bool ok { false };
    Json value;
};

// Records every answer a request gets, so a test can also see a second one.
class RecordingSink final : public shell::ReplySink {
public:
    void deliver(bool ok, Json value) override
    {
        std::lock_guard lock(m_mutex);
        m_answers.push_back({ ok, std::move(value) });
        m_changed.notify_all();
    }

    // The first answer; fails the test when none comes within the time.
    Answer wait(std::chrono::seconds limit = std::chrono::seconds(30))
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, limit, [&] { return !m_answers.empty(); })) {
            ADD_FAILURE() << "no answer within " << limit.count() << " s";
            return { false, Json("no answer") };
        }
        return m_answers.front();
    }

    std::size_t count() const
    {
        std::lock_guard lock(m_mutex);
        return m_answers.size();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Answer> m_answers;
};

class RecordingChannel final : public shell::ChannelSink {
public:
    bool send(Json message) override
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(std::move(message));
        return true;
    }

private:
    std::mutex m_mutex;
    std::vector<Json> m_messages;
};

struct Emitted {
    std::string window; // Empty for every window.
    std::string event;
    Json payload;
};

class FakeApp final : public shell::AppHandle {
public:
    bool emit(std::string const& event, Json payload) override
    {
        std::lock_guard lock(m_mutex);
        m_emitted.push_back({ { }, event, std::move(payload) });
        return true;
    }
    bool emit_to(std::string const& window, std::string const& event, Json payload) override
    {
        std::lock_guard lock(m_mutex);
        m_emitted.push_back({ window, event, std::move(payload) });
        return true;
    }
    shell::Channel channel(std::string const& window, std::uint64_t id) override
    {
        std::lock_guard lock(m_mutex);
        m_channels.emplace_back(window, id);
        return shell::Channel(id, std::make_shared<RecordingChannel>());
    }
    void post_main(std::function<void()> work) override { work(); }
    std::string cache_dir() const override { return m_cache_dir; }

    void set_cache_dir(std::string folder) { m_cache_dir = std::move(folder); }
    std::vector<Emitted> emitted() const
    {
        std::lock_guard lock(m_mutex);
        return m_emitted;
    }
    std::vector<std::pair<std::string, std::uint64_t>> channels() const
    {
        std::lock_guard lock(m_mutex);
        return m_channels;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Emitted> m_emitted;
    std::vector<std::pair<std::string, std::uint64_t>> m_channels;
    std::string m_cache_dir;
};

class CommandHarness {
public:
    CommandHarness()
        : m_state { std::make_shared<Watchers>(), std::make_shared<Jobs>(), std::make_shared<Terminals>(),
            std::make_shared<RemoteState>() }
    {
    }
    // As the program does at its end: job and terminal threads use the application, so they end
    // before it goes.
    ~CommandHarness()
    {
        EXPECT_TRUE(m_state.jobs->cancel_all_and_wait(std::chrono::seconds(30))) << "a job thread did not end";
        EXPECT_TRUE(m_state.terminals->close_all(std::chrono::seconds(30))) << "a terminal thread did not end";
    }
    CommandHarness(CommandHarness const&) = delete;
    CommandHarness& operator=(CommandHarness const&) = delete;

    FakeApp& app() { return m_app; }
    AppState& state() { return m_state; }
    Runtime& runtime() { return m_runtime; }
    CommandEnvironment environment() { return { m_app, m_state, m_runtime }; }

    // Hands the request to the dispatcher; answers whether a command took it.
    bool dispatch(std::string name, Json args, std::shared_ptr<RecordingSink> const& sink, std::string window = "main")
    {
        shell::Request request { std::move(window), std::move(name), std::move(args), shell::Reply(sink) };
        return dispatch_command(request, environment());
    }

    // Calls a command that exists and waits for its answer.
    Answer call(std::string name, Json args = Json::object(), std::string window = "main")
    {
        auto sink = std::make_shared<RecordingSink>();
        if (!dispatch(name, std::move(args), sink, std::move(window))) {
            ADD_FAILURE() << "no command " << name;
            return { };
        }
        return sink->wait();
    }

private:
    FakeApp m_app;
    AppState m_state;
    Runtime m_runtime { 2 };
};

// The plain refusal text of an answer, or "" when it is something else.
inline std::string refusal_text(Answer const& answer)
{
    return !answer.ok && answer.value.is_string() ? answer.value.get<std::string>() : std::string();
}

}

#pragma once

#include "shell/bridge/page_message.h"
#include "shell/bridge/window_options.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvel::shell {

using Json = nlohmann::ordered_json;

// Where an answer goes: the bridge's entry for one pending request of one page.
class ReplySink {
public:
    virtual ~ReplySink() = default;
    virtual void deliver(bool ok, Json value) = 0;
    // An answer already written as JSON text (a large listing is written straight to text rather
    // than built as a value first). A sink that sends text should splice it in as it is; this one
    // reads it back into a value for deliver().
    virtual void deliver_text(bool ok, std::string json_text);
};

// The answer handle of one request. It answers exactly once, from any thread; the host moves the
// answer to its own loop. Dropped unanswered, it answers a plain refusal so no page waits forever.
class Reply {
public:
    Reply() = default;
    explicit Reply(std::shared_ptr<ReplySink> sink) : m_sink(std::move(sink)) { }
    Reply(Reply&&) noexcept = default;
    Reply& operator=(Reply&& other) noexcept;
    Reply(Reply const&) = delete;
    Reply& operator=(Reply const&) = delete;
    ~Reply();

    void ok(Json value);
    void err(Json value);
    // The result as JSON text that the caller has written and vouches for.
    void ok_text(std::string json_text);
    bool is_pending() const { return m_sink != nullptr; }

private:
    std::shared_ptr<ReplySink> m_sink;
};

// Delivers messages in order to one page's channel.
class ChannelSink {
public:
    virtual ~ChannelSink() = default;
    // False once the page is gone.
    virtual bool send(Json message) = 0;
    // Runs `gone` once the page has gone, or at once when it has already. A sink that belongs to no
    // page never runs it.
    virtual void when_gone(std::function<void()> gone) { (void)gone; }
};

// A channel the page passed as {"__channel": id}: messages reach it in the order they are sent.
class Channel {
public:
    Channel() = default;
    Channel(std::uint64_t id, std::shared_ptr<ChannelSink> sink) : m_id(id), m_sink(std::move(sink)) { }
    std::uint64_t id() const { return m_id; }
    bool send(Json message) const { return m_sink && m_sink->send(std::move(message)); }
    // What the page holds open through this channel (a shell) ends with it.
    void when_gone(std::function<void()> gone) const
    {
        if (m_sink)
            m_sink->when_gone(std::move(gone));
    }

private:
    std::uint64_t m_id { 0 };
    std::shared_ptr<ChannelSink> m_sink;
};

// What a command may ask of the shell: events, channels, the main thread, the application's folders.
class AppHandle {
public:
    virtual ~AppHandle() = default;
    // To the listeners of every window. False when it could not be sent.
    virtual bool emit(std::string const& event, Json payload) = 0;
    // The same with a payload already written as JSON text (a large one need not be built as a
    // value first). By default it is read back and emitted as a value.
    virtual bool emit_text(std::string const& event, std::string payload_text);
    // To the listeners of one window only.
    virtual bool emit_to(std::string const& window, std::string const& event, Json payload) = 0;
    virtual Channel channel(std::string const& window, std::uint64_t id) = 0;
    // Runs `work` on the host's main thread.
    virtual void post_main(std::function<void()> work) = 0;
    // $XDG_CACHE_HOME/dev.korvel.files, or empty when there is no such folder to name.
    virtual std::string cache_dir() const = 0;

    // Windows by label. Each operation answers the shell's error text when it fails.
    virtual bool has_window(std::string const& label) const;
    virtual WindowError create_window(WindowOptions const& options);
    virtual WindowError close_window(std::string const& label);
    virtual WindowError unminimize_window(std::string const& label);
    virtual WindowError focus_window(std::string const& label);
};

// One admitted request of a program command.
struct Request {
    std::string window; // The calling window's label.
    std::string key;    // The command's name.
    Json args;
    Reply reply;
    // The keys that an object of `args` held more than once (pointers relative to `args`): the
    // argument readers refuse them. Kept beside the value so that nothing else ever sees them.
    std::vector<RepeatedKey> repeated {};
};

// The program's command dispatcher. Answers false, leaving the request untouched, when no command
// has that name; the bridge then answers "Command {} not found".
using CommandHandler = std::function<bool(Request& request)>;

}

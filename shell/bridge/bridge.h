#pragma once

#include "shell/bridge/access_list.h"
#include "shell/bridge/request.h"
#include "shell/bridge/unanswered_requests.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::shell {

using PageId = std::uint64_t;

// How the bridge reaches one page. Called from any thread; the host delivers texts to the page in
// the order of the calls.
using PageSender = std::function<void(std::string text)>;

// Whether a program command runs in place: answered before the dispatcher returns, it leaves no
// work behind.
using InPlaceCommands = std::function<bool(std::string_view key)>;

class Service;

// One call of a shell service, admitted by the access list.
struct ServiceCall {
    PageId page { 0 };
    std::string window;
    std::string command;
    Json args;
    Reply reply;
    std::vector<CommandGrant const*> grants;
};

// The transport-neutral bridge: admits requests from pages, hands program commands to the
// dispatcher and shell keys to the services, answers each request once, and carries events,
// channel messages and questions to pages. Hosts only move texts in and out.
class Bridge {
public:
    Bridge(AccessList const& access, CommandHandler handler);
    ~Bridge();
    Bridge(Bridge const&) = delete;
    Bridge& operator=(Bridge const&) = delete;

    void add_service(std::string name, std::shared_ptr<Service> service);
    // Set once, before the first page opens.
    void set_in_place_commands(InPlaceCommands in_place);

    PageId open_page(std::string window, Origin origin, PageSender sender);
    // Drops the page's listeners and pending questions; answers still on their way are dropped.
    void close_page(PageId page);
    // How many of the page's requests wait for their answer, how many of them started at `since` or
    // later, and when the first of those did. A host may hold back the page's further requests while
    // it has too many, so that one page cannot start unbounded work.
    UnansweredRequests::Counts unanswered(PageId page, UnansweredRequests::Clock::time_point since) const;
    // Whether receiving this message answers it at once and leaves nothing running: an answer to a
    // question of the shell, a text refused as it stands, or a request of a command that runs in
    // place (the program's quick commands, the event service, closes). These are how a page ends
    // or answers what its other requests wait on: a host never holds them back.
    bool answers_in_place(PageMessage const& message) const;

    // One text from a page: a request {"id","cmd","args"}, or an answer {"answer","value"} to a
    // question the shell asked. Called on the main thread. A request whose id can be read is
    // answered however broken it is; any other text is reported once on standard error and to
    // the page as {"shell": "unreadable", "message": TEXT}.
    void receive(PageId page, std::string_view text);
    // The same with a text already read by parse_page_message.
    void receive(PageId page, PageMessage message);

    // To every page listening to `event`, in every window. False when no page listens.
    bool emit(std::string const& event, Json payload);
    bool emit_to(std::string const& window, std::string const& event, Json payload);
    // The same with a payload already written as JSON text, sent as written.
    bool emit_text(std::string const& event, std::string_view payload_text);
    // A channel to the page that shows `window` now; it fails to send once that page is gone.
    Channel channel(std::string const& window, std::uint64_t id);

    std::uint64_t listen(PageId page, std::string event);
    void unlisten(PageId page, std::string const& event, std::uint64_t id);

    // Sends `message` to the window's page with an "ask" id added; `done` gets the page's answer.
    // False, and `done` never called, when no page shows the window.
    bool ask(std::string const& window, Json message, std::function<void(Json)> done);
    // Sends a plain shell message to the window's page. False when no page shows it.
    bool tell(std::string const& window, Json message);

    std::vector<std::string> window_labels() const;
    bool has_window(std::string const& window) const;

    // Shared with the reply and channel handles, which may outlive a page.
    struct State;

private:
    void answer_question(PageId page, Json const& message);
    void handle_request(PageId page, std::string window, Origin const& origin, Json request, Reply reply,
        std::vector<RepeatedKey> repeated);
    void unreadable(PageId page, std::string const& problem);
    void call_service(PageId page, std::string window, std::string_view key, Json args, Reply reply,
        std::vector<CommandGrant const*> grants);

    std::shared_ptr<State> m_state;
    AccessList const& m_access;
    CommandHandler m_handler;
};

// "Command {} not found" for a program command no one handles.
std::string command_not_found(std::string_view key);
// "plugin {} not found" for a granted service the shell lacks.
std::string plugin_not_found(std::string_view service);

}

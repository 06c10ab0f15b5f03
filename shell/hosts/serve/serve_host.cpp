#include "shell/hosts/serve/serve_host.h"

#include "shell/app/application.h"
#include "shell/hosts/serve/security.h"
#include "shell/hosts/serve/serve_state.h"

#include <boost/asio/post.hpp>

#include <chrono>
#include <csignal>
#include <sys/resource.h>

namespace korvel::shell {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace serve {

bool ServeState::claim(std::string const& label)
{
    std::lock_guard lock(mutex);
    return windows.emplace(label, std::weak_ptr<PageSocket>()).second;
}

void ServeState::release(std::string const& label)
{
    std::lock_guard lock(mutex);
    windows.erase(label);
}

std::optional<std::string> ServeState::take_message(std::string const& label, std::string_view key)
{
    std::shared_ptr<PageSocket> socket;
    {
        std::lock_guard lock(mutex);
        auto found = windows.find(label);
        socket = found == windows.end() ? nullptr : found->second.lock();
        if (!socket)
            return std::nullopt;
    }
    auto text = messages.take(key, socket->page());
    if (text)
        socket->fetched();
    return text;
}

namespace {

constexpr auto accept_pause_time = std::chrono::milliseconds(100);

void accept_next(ServeState& state);

// Out of descriptors (EMFILE, ENFILE) or kernel memory: the connection stays in the backlog.
// Retrying at once would spin; the loop pauses instead and serves admitted pages meanwhile, and
// an idle connection that never showed the token makes room.
void pause_accepting(ServeState& state)
{
    state.unadmitted.close_oldest();
    state.accept_pause.expires_after(accept_pause_time);
    state.accept_pause.async_wait([&state](boost::system::error_code error) {
        if (error != asio::error::operation_aborted)
            accept_next(state);
    });
}

void accept_next(ServeState& state)
{
    state.acceptor.async_accept([&state](boost::system::error_code error, tcp::socket socket) {
        if (error == asio::error::operation_aborted)
            return;
        if (!error) {
            // An event written just after an answer must not wait for the page's delayed
            // acknowledgement of the answer (up to 40 ms on Linux).
            boost::system::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            serve_connection(state, std::move(socket));
        }
        // A peer that gave up before we took its connection costs nothing to skip.
        if (error && error != asio::error::connection_aborted)
            return pause_accepting(state);
        accept_next(state);
    });
}

// Every connection takes a descriptor, and the usual soft limit of 1,024 is far below what the
// system allows: raise it to the hard limit. Answers the limit in force.
std::size_t raise_descriptor_limit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        auto raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? 1 << 20 : static_cast<std::size_t>(limit.rlim_cur);
}

}

}

std::string serve_page_address(std::string const& page, std::string const& label)
{
    auto hash = page.find('#');
    auto path = page.substr(0, hash);
    auto fragment = hash == std::string::npos ? std::string() : page.substr(hash);
    return "/" + path + "?window=" + label + fragment;
}

ServeHost::ServeHost(Application& app)
    : m_state(std::make_unique<serve::ServeState>(app))
{
    m_state->token = serve::make_token();
}

ServeHost::~ServeHost() = default;

std::optional<std::string> ServeHost::listen(std::uint16_t port)
{
    auto caps = serve::connection_caps(serve::raise_descriptor_limit());
    m_state->unadmitted = serve::UnadmittedConnections(caps.total, caps.per_peer);
    boost::system::error_code error;
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    auto& acceptor = m_state->acceptor;
    acceptor.open(endpoint.protocol(), error);
    if (!error)
        acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error)
        return error.message();
    m_state->port = acceptor.local_endpoint().port();
    // Taken before the address is printed, so that a signal right after it ends the loop cleanly.
    auto& state = *m_state;
    state.signals.add(SIGINT, error);
    if (!error)
        state.signals.add(SIGTERM, error);
    if (error)
        return error.message();
    state.signals.async_wait([&state](boost::system::error_code, int) { state.io.stop(); });
    return std::nullopt;
}

std::string ServeHost::address() const
{
    return "http://127.0.0.1:" + std::to_string(m_state->port) + "/?token=" + m_state->token;
}

void ServeHost::run()
{
    auto& state = *m_state;
    // The hook runs before the first connection is served.
    asio::post(state.io, [&state] { state.app.run_setup(); });
    serve::accept_next(state);
    state.io.run();
}

void ServeHost::post_main(std::function<void()> work)
{
    asio::post(m_state->io, std::move(work));
}

std::vector<std::string> ServeHost::window_labels() const
{
    std::lock_guard lock(m_state->mutex);
    std::vector<std::string> labels;
    for (auto const& [label, socket] : m_state->windows) {
        if (!socket.expired())
            labels.push_back(label);
    }
    return labels;
}

WindowError ServeHost::create_window(WindowOptions const& options)
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->windows.contains(options.label))
            return "a window with label `" + options.label + "` already exists";
    }
    // A browser page opens the other windows: the main page is asked to.
    Json message = {
        { "shell", "open-window" },
        { "label", options.label },
        { "url", serve_page_address(options.page, options.label) },
        { "title", options.title },
        { "width", options.width },
        { "height", options.height },
    };
    if (!m_state->app.bridge().tell("main", std::move(message)))
        return "no page is open to show the window `" + options.label + "`";
    return std::nullopt;
}

WindowError ServeHost::close_window(std::string const& label)
{
    std::shared_ptr<serve::PageSocket> socket;
    {
        std::lock_guard lock(m_state->mutex);
        if (auto found = m_state->windows.find(label); found != m_state->windows.end())
            socket = found->second.lock();
    }
    if (!socket)
        return "window not found";
    m_state->app.bridge().tell(label, Json { { "shell", "close" } });
    std::weak_ptr<serve::PageSocket> weak = socket;
    asio::post(m_state->io, [weak] {
        if (auto open = weak.lock())
            open->close_after_flush();
    });
    return std::nullopt;
}

WindowError ServeHost::focus_window(std::string const& label)
{
    if (!m_state->app.bridge().tell(label, Json { { "shell", "focus" } }))
        return "window not found";
    return std::nullopt;
}

WindowError ServeHost::unminimize_window(std::string const& label)
{
    // Browser windows cannot be restored by a page; an open one is left as it is.
    if (!m_state->app.bridge().has_window(label))
        return "window not found";
    return std::nullopt;
}

void ServeHost::show_message(std::string const& window, Json options, std::function<void(Json)> done)
{
    m_state->app.bridge().ask(window, Json { { "shell", "message" }, { "options", std::move(options) } }, std::move(done));
}

WindowError ServeHost::open_file_dialog(std::string const&, Json, std::function<void(Json)>)
{
    return "Choosing files is not available in the browser";
}

void ServeHost::popup_menu(std::string const& window, Json menu, Json at, std::function<void(Json)> done)
{
    Json message = { { "shell", "menu" }, { "menu", std::move(menu) }, { "at", std::move(at) } };
    m_state->app.bridge().ask(window, std::move(message), std::move(done));
}

}

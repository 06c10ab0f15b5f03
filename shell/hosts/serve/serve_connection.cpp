// HTTP requests and page WebSockets of the serve host. Beast lives in this file only.
#include "shell/app/application.h"
#include "shell/assets/assets.h"
#include "shell/config/app_context.h"
#include "shell/hosts/large_messages.h"
#include "shell/hosts/outgoing_queue.h"
#include "shell/hosts/serve/local_file.h"
#include "shell/hosts/serve/security.h"
#include "shell/hosts/serve/serve_state.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>

namespace korvel::shell::serve {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;

constexpr std::size_t header_limit = 16 * 1024;
constexpr std::size_t body_limit = 64 * 1024;
constexpr std::size_t message_limit = 64 * 1024 * 1024;
constexpr auto request_timeout = std::chrono::seconds(60);

// One page per window, as one webview per window: a second page of a window is refused with this.
constexpr char const* window_already_open = "The window is already open";

http::message_generator plain(Request const& request, http::status status, std::string text)
{
    http::response<http::string_body> response { status, request.version() };
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    response.keep_alive(request.keep_alive());
    response.body() = std::move(text);
    response.prepare_payload();
    return response;
}

http::message_generator refused(Request const& request)
{
    return plain(request, http::status::forbidden, "Forbidden");
}

// A request passes when it names our own address and carries the token.
bool admitted(ServeState const& state, Request const& request)
{
    auto host = request[http::field::host];
    if (!host_allowed(std::string_view(host.data(), host.size()), state.port))
        return false;
    auto target = request.target();
    auto cookie = request[http::field::cookie];
    return carries_token(std::string_view(target.data(), target.size()), std::string_view(cookie.data(), cookie.size()),
        state.token, state.port);
}

bool accepts_brotli(Request const& request)
{
    auto accepted = request[http::field::accept_encoding];
    return std::string_view(accepted.data(), accepted.size()).find("br") != std::string_view::npos;
}

template<typename Body>
http::message_generator local_answer(Request const& request, http::response<Body> response, std::string const& mime_type)
{
    response.set(http::field::content_type, mime_type);
    // A previewed document never runs script of its own. Only the program's own page may frame
    // it: the info panel shows documents in a frame of its own.
    response.set("Content-Security-Policy", "sandbox; frame-ancestors 'self'");
    response.set("X-Frame-Options", "SAMEORIGIN");
    response.set("X-Content-Type-Options", "nosniff");
    response.set(http::field::cache_control, "no-store");
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    return response;
}

http::message_generator local_file(Request const& request, std::string_view target)
{
    auto path = query_value(target, "path");
    if (!path)
        return plain(request, http::status::bad_request, "No path");
    auto file = open_local_file(*path);
    if (file.fd < 0)
        return plain(request, static_cast<http::status>(file.status), "Not available");
    if (!file.sized) {
        // A file that tells no size (those of /proc and /sys) is read to its end, within a bound.
        auto bytes = read_unsized_file(file.fd);
        if (!bytes)
            return plain(request, http::status::not_found, "Not available");
        http::response<http::string_body> response { http::status::ok, request.version() };
        response.body() = std::move(*bytes);
        return local_answer(request, std::move(response), file.mime_type);
    }
    http::response<http::file_body> response { http::status::ok, request.version() };
    beast::file handle;
    handle.native_handle(file.release_fd());
    beast::error_code error;
    response.body().reset(std::move(handle), error);
    if (error)
        return plain(request, http::status::not_found, "Not available");
    return local_answer(request, std::move(response), file.mime_type);
}

http::message_generator asset(ServeState const& state, Request const& request, std::string const& path,
    bool token_in_query)
{
    auto const* found = find_asset(path == "/" ? "index.html" : path);
    if (!found)
        return plain(request, http::status::not_found, "Not found");
    http::response<http::string_body> response { http::status::ok, request.version() };
    if (accepts_brotli(request)) {
        response.body().assign(reinterpret_cast<char const*>(found->brotli.data()), found->brotli.size());
        response.set(http::field::content_encoding, "br");
    } else {
        auto bytes = decompress_asset(*found);
        if (!bytes)
            return plain(request, http::status::internal_server_error, "Damaged asset");
        response.body() = std::move(*bytes);
    }
    response.set(http::field::content_type, std::string(found->mime_type));
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Referrer-Policy", "no-referrer");
    bool page = found->mime_type.starts_with("text/html");
    response.set(http::field::cache_control, page ? "no-store" : "no-cache");
    if (page) {
        response.set("Content-Security-Policy",
            state.app.context().config.content_security_policy + "; frame-ancestors 'none'");
        response.set("X-Frame-Options", "DENY");
    }
    if (token_in_query) {
        response.set(http::field::set_cookie,
            token_cookie_name(state.port) + "=" + state.token + "; Path=/; HttpOnly; SameSite=Strict");
    }
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    return response;
}

// A large text that the page was sent a reference to, for that page only and only once.
http::message_generator large_message(ServeState& state, Request const& request, std::string_view target,
    std::string_view key)
{
    auto text = state.take_message(query_value(target, "window").value_or("main"), key);
    if (!text)
        return plain(request, http::status::not_found, "Not found");
    http::response<http::string_body> response { http::status::ok, request.version() };
    response.body() = std::move(*text);
    response.set(http::field::content_type, "application/json; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Content-Security-Policy", "frame-ancestors 'none'");
    response.set("X-Frame-Options", "DENY");
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    return response;
}

// The bridge's address asked without the upgrade: a browser never tells a page why its WebSocket
// was refused, so the page asks here and hears the refusal that its upgrade met.
http::message_generator bridge_refusal(ServeState& state, Request const& request, std::string_view target)
{
    auto label = query_value(target, "window").value_or("main");
    if (!bridge_window_allowed(label))
        return plain(request, http::status::forbidden, "Forbidden");
    bool claimed = false;
    {
        std::lock_guard lock(state.mutex);
        claimed = state.windows.contains(label);
    }
    if (claimed)
        return plain(request, http::status::conflict, window_already_open);
    return plain(request, http::status::upgrade_required, "The bridge is a WebSocket");
}

http::message_generator respond(ServeState& state, Request const& request)
{
    if (!admitted(state, request))
        return refused(request);
    if (request.method() != http::verb::get)
        return plain(request, http::status::method_not_allowed, "Method not allowed");
    std::string_view target(request.target().data(), request.target().size());
    auto path = target_path(target);
    if (!path)
        return plain(request, http::status::bad_request, "Bad address");
    if (*path == "/local")
        return local_file(request, target);
    if (*path == "/bridge")
        return bridge_refusal(state, request, target);
    if (auto key = large_message_key(*path))
        return large_message(state, request, target, *key);
    return asset(state, request, *path, query_value(target, "token").has_value());
}

class SocketSession final : public PageSocket, public std::enable_shared_from_this<SocketSession> {
public:
    SocketSession(ServeState& state, beast::tcp_stream stream, std::string label)
        : m_state(state)
        , m_socket(std::move(stream))
        , m_label(std::move(label))
    {
    }

    void accept(Request request)
    {
        beast::get_lowest_layer(m_socket).expires_never();
        m_socket.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        m_socket.read_message_max(message_limit);
        // A text goes out as one frame: cut into frames of the write buffer's size, one just under
        // the size that goes by reference takes dozens of writes on each side.
        m_socket.auto_fragment(false);
        m_socket.async_accept(request, [self = shared_from_this()](beast::error_code error) { self->accepted(error); });
    }

    void send(std::string text) override
    {
        if (m_finished)
            return;
        m_queue.push(std::move(text));
        if (!m_writing)
            write_front();
    }

    PageId page() const override { return m_page; }

    void close_after_flush() override
    {
        m_close_requested = true;
        if (m_queue.empty() && !m_writing && !m_finished)
            close_now();
    }

private:
    void accepted(beast::error_code error)
    {
        if (error) {
            m_state.release(m_label);
            return;
        }
        {
            std::lock_guard lock(m_state.mutex);
            m_state.windows[m_label] = weak_from_this();
        }
        auto& io = m_state.io;
        std::weak_ptr<SocketSession> weak = shared_from_this();
        // Texts from any thread are posted to the loop, which keeps them in the order they came.
        m_page = m_state.app.bridge().open_page(m_label, Origin::local(), [&io, weak](std::string text) {
            asio::post(io, [weak, text = std::move(text)]() mutable {
                if (auto self = weak.lock())
                    self->send(std::move(text));
            });
        });
        m_open = true;
        m_state.app.window_event(m_label, WindowEvent::Created);
        read();
    }

    void read()
    {
        m_socket.async_read(m_buffer, [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error) {
                self->finish();
                return;
            }
            auto text = beast::buffers_to_string(self->m_buffer.data());
            self->m_buffer.consume(self->m_buffer.size());
            self->m_state.app.bridge().receive(self->m_page, text);
            self->read();
        });
    }

    // The text being written leaves the queue first, so that nothing replaces it mid-write. A large
    // one is kept for the page to fetch only now, so that no text dropped from the queue as a
    // repeat is ever kept.
    void write_front()
    {
        m_written = m_state.messages.refer_if_large(m_page, m_queue.take_front());
        m_writing = true;
        m_socket.text(true);
        m_socket.async_write(asio::buffer(m_written), [self = shared_from_this()](beast::error_code error, std::size_t) {
            self->m_writing = false;
            self->m_written.clear();
            if (error) {
                self->m_queue.clear();
                return;
            }
            if (!self->m_queue.empty())
                self->write_front();
            else if (self->m_close_requested)
                self->close_now();
        });
    }

    void close_now()
    {
        m_socket.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) { });
    }

    // Once, when the page's socket has gone: the window is destroyed.
    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        m_queue.clear();
        m_state.release(m_label);
        if (!m_open)
            return;
        m_state.app.bridge().close_page(m_page);
        m_state.messages.drop_page(m_page);
        m_state.app.window_event(m_label, WindowEvent::Destroyed);
    }

    ServeState& m_state;
    websocket::stream<beast::tcp_stream> m_socket;
    std::string m_label;
    beast::flat_buffer m_buffer;
    OutgoingQueue m_queue;
    std::string m_written;
    bool m_writing { false };
    PageId m_page { 0 };
    bool m_open { false };
    bool m_finished { false };
    bool m_close_requested { false };
};

class HttpSession final : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(ServeState& state, tcp::socket socket)
        : m_state(state)
        , m_stream(std::move(socket))
    {
    }

    void read()
    {
        m_parser.emplace();
        m_parser->header_limit(header_limit);
        m_parser->body_limit(body_limit);
        m_stream.expires_after(request_timeout);
        http::async_read(m_stream, m_buffer, *m_parser,
            [self = shared_from_this()](beast::error_code error, std::size_t) { self->on_read(error); });
    }

private:
    void on_read(beast::error_code error)
    {
        if (error) {
            shut_down();
            return;
        }
        auto request = m_parser->release();
        if (websocket::is_upgrade(request)) {
            upgrade(std::move(request));
            return;
        }
        write(respond(m_state, request));
    }

    void write(http::message_generator response)
    {
        bool keep_alive = response.keep_alive();
        beast::async_write(m_stream, std::move(response),
            [self = shared_from_this(), keep_alive](beast::error_code error, std::size_t) {
                if (error || !keep_alive) {
                    self->shut_down();
                    return;
                }
                self->read();
            });
    }

    void refuse_upgrade(Request const& request, http::status status, std::string text)
    {
        http::response<http::string_body> response { status, request.version() };
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.keep_alive(false);
        response.body() = std::move(text);
        response.prepare_payload();
        write(http::message_generator(std::move(response)));
    }

    void upgrade(Request request)
    {
        if (!admitted(m_state, request))
            return refuse_upgrade(request, http::status::forbidden, "Forbidden");
        auto host = request[http::field::host];
        auto origin = request[http::field::origin];
        if (!origin_allowed(std::string_view(origin.data(), origin.size()), std::string_view(host.data(), host.size())))
            return refuse_upgrade(request, http::status::forbidden, "Forbidden");
        std::string_view target(request.target().data(), request.target().size());
        if (target_path(target) != "/bridge")
            return refuse_upgrade(request, http::status::not_found, "Not found");
        auto label = query_value(target, "window").value_or("main");
        // Only the windows that the program opens get a bridge.
        if (!bridge_window_allowed(label))
            return refuse_upgrade(request, http::status::forbidden, "Forbidden");
        // One page per window, as one webview per window.
        if (!m_state.claim(label))
            return refuse_upgrade(request, http::status::conflict, window_already_open);
        auto session = std::make_shared<SocketSession>(m_state, std::move(m_stream), std::move(label));
        session->accept(std::move(request));
    }

    void shut_down()
    {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    ServeState& m_state;
    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
};

}

void serve_connection(ServeState& state, tcp::socket socket)
{
    std::make_shared<HttpSession>(state, std::move(socket))->read();
}

}

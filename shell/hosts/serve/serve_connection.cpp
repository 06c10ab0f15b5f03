// HTTP requests and page WebSockets of the serve host. Beast lives in this file only.
#include "shell/app/application.h"
#include "shell/assets/assets.h"
#include "shell/bridge/page_message.h"
#include "shell/config/app_context.h"
#include "shell/hosts/give_back_memory.h"
#include "shell/hosts/large_messages.h"
#include "shell/hosts/outgoing_queue.h"
#include "shell/hosts/serve/local_file.h"
#include "shell/hosts/serve/listing_columns_body.h"
#include "shell/hosts/serve/security.h"
#include "shell/hosts/serve/serve_state.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <cstdio>
#include <deque>

namespace korvel::shell::serve {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Clock = std::chrono::steady_clock;

constexpr std::size_t header_limit = 16 * 1024;
constexpr std::size_t body_limit = 64 * 1024;
constexpr std::size_t message_limit = 64 * 1024 * 1024;
constexpr auto request_timeout = std::chrono::seconds(60);
// A local file goes out in pieces of this size, each read off the loop.
constexpr std::size_t local_chunk_bytes = 256 * 1024;
// A local file's open or read that has not come back in this long is taken for hung, as on a
// frozen share: a local disk answers in milliseconds, and a share that wakes a sleeping disk in a
// few seconds. Its answer ends, so that the browser's connection, one of the six it keeps for our
// address, goes back to the page's other files: the browser hands hung previews its connections
// in turn, however long ago the page put them away.
constexpr auto local_read_patience = std::chrono::seconds(5);

std::string_view view(beast::string_view text) { return { text.data(), text.size() }; }

std::string megabytes(std::size_t bytes) { return std::to_string(bytes / (1024 * 1024)); }

RunLater on_loop(asio::io_context& io)
{
    return [&io](std::chrono::milliseconds delay, std::function<void()> work) {
        auto timer = std::make_shared<asio::steady_timer>(io, delay);
        timer->async_wait([timer, work = std::move(work)](beast::error_code) { work(); });
    };
}

// Runs its work once, at the earliest of the moments it is asked for while it waits: asked for a
// later one meanwhile, it keeps the earlier moment and its work. The work holds the timer's owner.
class EarliestWake {
public:
    explicit EarliestWake(asio::io_context& io)
        : m_timer(io)
    {
    }

    template<typename Work>
    void at(Clock::time_point moment, Work work)
    {
        if (m_armed && m_at <= moment)
            return;
        m_armed = true;
        m_at = moment;
        m_timer.expires_at(moment);
        m_timer.async_wait([this, work = std::move(work)](beast::error_code error) mutable {
            if (error)
                return;
            m_armed = false;
            work();
        });
    }

    void cancel() { m_timer.cancel(); }

private:
    asio::steady_timer m_timer;
    Clock::time_point m_at;
    bool m_armed { false };
};

// No page of another origin may embed or read what we answer, so that it cannot tell from an
// image's size or a load error which of the user's files exist.
template<typename Message>
void forbid_other_origins(Message& response)
{
    response.set("Cross-Origin-Resource-Policy", "same-origin");
}

// One page per window, as one webview per window: a second page of a window is refused with this.
constexpr char const* window_already_open = "The window is already open";

http::message_generator plain(Request const& request, http::status status, std::string text)
{
    http::response<http::string_body> response { status, request.version() };
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    forbid_other_origins(response);
    response.keep_alive(request.keep_alive());
    response.body() = std::move(text);
    response.prepare_payload();
    return response;
}

// A request passes when it names our own address and carries the token.
bool admitted(ServeState const& state, Request const& request)
{
    if (!host_allowed(view(request[http::field::host]), state.port))
        return false;
    return carries_token(view(request.target()), view(request[http::field::cookie]), state.token, state.port);
}

// Why a request is turned away before anything is served, if it is: two Host headers (each
// reader could take another) are malformed; a page of another origin, a wrong Host or a missing
// token are refused.
std::optional<std::pair<http::status, std::string>> refusal_of(ServeState const& state, Request const& request)
{
    if (request.count(http::field::host) > 1)
        return std::pair { http::status::bad_request, std::string("Bad request") };
    std::optional<std::string_view> fetch_site;
    if (auto found = request.find("Sec-Fetch-Site"); found != request.end())
        fetch_site = view(found->value());
    if (request.count("Sec-Fetch-Site") > 1 || !fetch_site_allowed(fetch_site) || !admitted(state, request))
        return std::pair { http::status::forbidden, std::string("Forbidden") };
    return std::nullopt;
}

bool accepts_brotli(Request const& request)
{
    return view(request[http::field::accept_encoding]).find("br") != std::string_view::npos;
}

template<typename Body>
void set_local_headers(http::response<Body>& response, bool keep_alive, std::string const& mime_type)
{
    response.set(http::field::content_type, mime_type);
    // A previewed document never runs script of its own. Only the program's own page may frame
    // it: the info panel shows documents in a frame of its own.
    response.set("Content-Security-Policy", "sandbox; frame-ancestors 'self'");
    response.set("X-Frame-Options", "SAMEORIGIN");
    response.set("X-Content-Type-Options", "nosniff");
    response.set(http::field::cache_control, "no-store");
    forbid_other_origins(response);
    response.keep_alive(keep_alive);
}

// What a read thread found of a local file for a page.
struct OpenedLocal {
    std::shared_ptr<LocalFile> file;
    // The whole text of a file that tells no size (those of /proc and /sys), read within a bound.
    std::optional<std::string> whole;
};

OpenedLocal open_for_page(std::string const& path)
{
    OpenedLocal opened { std::make_shared<LocalFile>(open_local_file(path)), std::nullopt };
    if (opened.file->fd >= 0 && !opened.file->sized)
        opened.whole = read_unsized_file(opened.file->fd);
    return opened;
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
    forbid_other_origins(response);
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

// A large text that the page was sent a reference to, as `type`.
http::message_generator kept_message(Request const& request, std::string body, std::string_view type)
{
    http::response<http::string_body> response { http::status::ok, request.version() };
    response.body() = std::move(body);
    response.set(http::field::content_type, type);
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Content-Security-Policy", "frame-ancestors 'none'");
    response.set("X-Frame-Options", "DENY");
    forbid_other_origins(response);
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    return response;
}

constexpr std::string_view json_type = "application/json; charset=utf-8";

// The text kept under the key in `target`, for the window's page only and only once.
std::optional<std::string> take_kept(ServeState& state, std::string_view target, std::string_view key)
{
    return state.take_message(query_value(target, "window").value_or("main"), key);
}

http::message_generator large_message(ServeState& state, Request const& request, std::string_view target,
    std::string_view key)
{
    auto text = take_kept(state, target, key);
    if (!text)
        return plain(request, http::status::not_found, "Not found");
    return kept_message(request, std::move(*text), json_type);
}

// A page that asks for a large text as columns gets a listing that way (HttpSession::serve_columns);
// anything else, and any other client, gets the text.
std::optional<std::string> columns_key(ServeState const& state, Request const& request)
{
    if (request.method() != http::verb::get || refusal_of(state, request))
        return std::nullopt;
    auto target = view(request.target());
    auto path = target_path(target);
    auto key = path ? large_message_key(*path) : std::nullopt;
    if (!key || query_value(target, "form") != "columns")
        return std::nullopt;
    return std::string(*key);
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

// A local file is read off the loop instead (HttpSession::serve_local).
bool is_local_file_request(ServeState const& state, Request const& request)
{
    return request.method() == http::verb::get && target_path(view(request.target())) == "/local"
        && !refusal_of(state, request);
}

http::message_generator respond(ServeState& state, Request const& request)
{
    if (auto refused = refusal_of(state, request))
        return plain(request, refused->first, std::move(refused->second));
    if (request.method() != http::verb::get)
        return plain(request, http::status::method_not_allowed, "Method not allowed");
    std::string_view target(request.target().data(), request.target().size());
    auto path = target_path(target);
    if (!path)
        return plain(request, http::status::bad_request, "Bad address");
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

    // A large text is kept for the page to fetch as it comes, and its reference queued in its place:
    // the queue then never drops a kept text as a repeat of a notice.
    void send(std::string text) override
    {
        if (m_finished)
            return;
        bool large = text.size() >= large_message_bytes;
        m_queue.push(m_state.messages.refer_if_large(m_page, std::move(text), m_state.token));
        if (large)
            watch_fetches();
        if (gave_up_unread())
            return;
        if (!m_writing)
            write_front();
        start_waiting();
    }

    PageId page() const override { return m_page; }

    void close_after_flush() override
    {
        m_close_requested = true;
        if (m_queue.empty() && !m_writing && !m_finished)
            close_now();
    }

    void fetched() override { start_waiting(); }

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
            self->take(std::move(text));
            if (!self->m_finished)
                self->read();
        });
    }

    // The page is always read, so that its close is seen at once; only the start of its requests
    // waits while it has too many running or too much waiting for it.
    void take(std::string text)
    {
        auto& bridge = m_state.app.bridge();
        if (m_waiting.empty() && has_room())
            return bridge.receive(m_page, text);
        auto message = parse_page_message(text);
        if (bridge.answers_in_place(message))
            return bridge.receive(m_page, std::move(message));
        m_waiting_bytes += waiting_cost(text);
        m_waiting.push_back(std::move(text));
        // One request, however large, may always wait.
        if (m_waiting.size() > 1 && m_waiting_bytes > page_waiting_requests_bytes)
            give_up("sent " + megabytes(m_waiting_bytes) + " MB of requests that wait to start");
    }

    // Starts the requests that wait, in order, while the page has room; answers going out, texts
    // written, fetches and requests that settle call it.
    void start_waiting()
    {
        auto& bridge = m_state.app.bridge();
        while (!m_finished && !m_waiting.empty() && has_room()) {
            auto text = std::move(m_waiting.front());
            m_waiting.pop_front();
            m_waiting_bytes -= waiting_cost(text);
            bridge.receive(m_page, text);
        }
    }

    // Whether the page may start another request: it has fewer than the bound running (only those
    // started recently, while it takes what it is sent), and has taken what waits for it. When only
    // recent requests are in the way, the page is looked at again once the first of them settles.
    bool has_room()
    {
        auto backlog = waiting_bytes();
        if (backlog > m_state.page_bytes_limit)
            return false;
        auto now = Clock::now();
        auto requests = m_state.app.bridge().unanswered(m_page, now - page_request_settle);
        if (requests.all >= page_unanswered_limit)
            return false;
        if (backlog > page_backlog_bytes)
            return requests.all < page_requests_limit;
        if (requests.since >= page_requests_limit) {
            m_settle.at(
                *requests.first_since + page_request_settle, [self = shared_from_this()] { self->start_waiting(); });
            return false;
        }
        return true;
    }

    // Once a kept text has waited as long as the page needs to fetch it, it counts toward what the
    // page leaves unread: looked at when the first of those still in their grace reaches it.
    void watch_fetches()
    {
        auto first = m_state.messages.first_kept_after(m_page, Clock::now() - page_fetch_grace);
        if (!first)
            return;
        m_fetch.at(*first + page_fetch_grace, [self = shared_from_this()] {
            if (!self->m_finished && !self->gave_up_unread())
                self->watch_fetches();
        });
    }

    // A text's bytes and its place in the queue, so that many small ones count for what they take.
    static std::size_t waiting_cost(std::string const& text) { return text.size() + sizeof(std::string) + 16; }

    // The text being written leaves the queue first, so that nothing replaces it mid-write.
    void write_front()
    {
        m_written = m_queue.take_front();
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
            self->start_waiting();
        });
    }

    void close_now()
    {
        m_socket.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) { });
    }

    // What waits for the page: its queue, the text being written and the large texts it has not
    // fetched.
    std::size_t waiting_bytes() const
    {
        return m_queue.bytes() + m_written.size() + (m_open ? m_state.messages.bytes_of(m_page) : 0);
    }

    // What of that the page has left unread: all but the large texts it has not yet had the time
    // to fetch.
    std::size_t unread_bytes() const
    {
        auto kept = m_open ? m_state.messages.bytes_kept_by(m_page, Clock::now() - page_fetch_grace) : 0;
        return m_queue.bytes() + m_written.size() + kept;
    }

    // Gives the page up when it has left more than the bound unread.
    bool gave_up_unread()
    {
        auto unread = unread_bytes();
        if (unread <= m_state.page_bytes_limit)
            return false;
        give_up("left " + megabytes(unread) + " MB unread");
        return true;
    }

    // The page reads nothing of what it asked for, or asks far more than it waits for: whatever
    // holds the token is not bound to be our page. Its socket is closed and all that waited for it
    // or from it freed at once.
    void give_up(std::string const& what)
    {
        std::fprintf(stderr, "korvel: the page of the window \"%s\" %s; its connection was closed\n", m_label.c_str(),
            what.c_str());
        beast::error_code ignored;
        beast::get_lowest_layer(m_socket).socket().close(ignored);
        finish();
    }

    // Once, when the page's socket has gone: the window is destroyed.
    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        m_settle.cancel();
        m_fetch.cancel();
        auto freed = waiting_bytes() + m_waiting_bytes;
        m_queue.clear();
        m_waiting.clear();
        m_waiting_bytes = 0;
        m_state.release(m_label);
        if (m_open) {
            m_state.app.bridge().close_page(m_page);
            m_state.messages.drop_page(m_page);
            m_state.app.window_event(m_label, WindowEvent::Destroyed);
        }
        // After a large queue; the requests the page had running drop their answers meanwhile.
        give_back_memory(freed, on_loop(m_state.io));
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
    // The page's requests that wait to start, oldest first, and what they take.
    std::deque<std::string> m_waiting;
    std::size_t m_waiting_bytes { 0 };
    // When the page is looked at again for room, and for kept texts it has not fetched in time.
    EarliestWake m_settle { m_state.io };
    EarliestWake m_fetch { m_state.io };
};

class HttpSession final : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(ServeState& state, tcp::socket socket)
        : m_state(state)
        , m_stream(std::move(socket))
    {
    }

    // Counts the connection among those that have not shown the token, then reads its first request.
    void start()
    {
        beast::error_code error;
        auto peer = m_stream.socket().remote_endpoint(error);
        std::weak_ptr<HttpSession> weak = shared_from_this();
        m_waiting = m_state.unadmitted.add(error ? std::string() : peer.address().to_string(), [weak] {
            if (auto self = weak.lock())
                self->push_out();
        });
        read();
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
        auto refused = refusal_of(m_state, request);
        if (!refused)
            leave_waiting();
        if (websocket::is_upgrade(request)) {
            upgrade(std::move(request), refused);
            return;
        }
        if (is_local_file_request(m_state, request))
            return serve_local(request);
        if (auto key = columns_key(m_state, request))
            return serve_columns(request, *key);
        write(respond(m_state, request));
    }

    // Reading a listing into columns takes some 20 ms for 100,000 entries: it runs off the loop,
    // where no read of a disk holds it up, and the loop goes on serving. The text no longer counts
    // towards what waits for the page once taken, as when it goes out whole.
    void serve_columns(Request const& request, std::string const& key)
    {
        auto text = take_kept(m_state, view(request.target()), key);
        if (!text)
            return write(plain(request, http::status::not_found, "Not found"));
        hold();
        std::weak_ptr<HttpSession> weak = shared_from_this();
        m_state.reads.compute([weak, head = request.base(), text = std::move(*text)](BlockingReads::Deliver const& deliver) mutable {
            auto freed = text.size();
            auto body = listing_columns_body(text);
            if (body)
                std::string().swap(text);
            deliver([weak, head = std::move(head), text = std::move(text), body = std::move(body), freed]() mutable {
                auto self = weak.lock();
                if (!self)
                    return;
                self->release();
                Request request { std::move(head) };
                if (body)
                    return self->write(kept_message(request, std::move(*body), listing_columns_type), freed);
                self->write(kept_message(request, std::move(text), json_type), freed);
            });
        });
    }

    // Opening and reading a local file can block on a hung file system: both run off the loop,
    // among the reads of the file's disk, and the loop goes on serving. The session is held until
    // each read is back, or given up.
    void serve_local(Request const& request)
    {
        auto path = query_value(view(request.target()), "path");
        if (!path)
            return write(plain(request, http::status::bad_request, "No path"));
        m_local_request = request.base();
        m_local_keep_alive = request.keep_alive();
        m_local_path = std::move(*path);
        auto awaited = await_local_read(LocalAnswer::NotBegun);
        std::weak_ptr<HttpSession> weak = shared_from_this();
        m_state.reads.run_at(
            m_local_path,
            [weak, awaited, path = m_local_path](BlockingReads::Deliver const& deliver) {
                deliver([weak, awaited, opened = open_for_page(path)]() mutable {
                    if (auto self = weak.lock(); self && self->local_read_back(awaited))
                        self->local_opened(std::move(opened));
                });
            },
            [weak, awaited](std::string text) {
                if (auto self = weak.lock(); self && self->local_read_back(awaited))
                    self->local_refused(std::move(text));
            });
    }

    // The file's disk has stopped answering, and enough reads wait for it.
    void local_refused(std::string text)
    {
        write(plain(local_request(), http::status::service_unavailable, std::move(text)));
    }

    // The request of the local file being answered.
    Request local_request() const
    {
        Request request { m_local_request };
        request.keep_alive(m_local_keep_alive);
        return request;
    }

    enum class LocalAnswer { NotBegun, Begun };

    // Waits for a read of the local file being answered, and answers its number, which is no longer
    // awaited once the read has been given up.
    std::uint64_t await_local_read(LocalAnswer answer)
    {
        hold();
        auto awaited = ++m_local_reads;
        m_local_awaited = awaited;
        m_local_timer.expires_after(local_read_patience);
        m_local_timer.async_wait([self = shared_from_this(), awaited, answer](beast::error_code error) {
            if (!error && self->local_read_back(awaited))
                self->local_read_hung(answer);
        });
        return awaited;
    }

    // Whether a read that has come back is still awaited; the session stops waiting for it.
    bool local_read_back(std::uint64_t read)
    {
        if (m_local_awaited != read)
            return false;
        m_local_awaited = 0;
        m_local_timer.cancel();
        release();
        return true;
    }

    // The read stays on its thread, and what it brings is dropped. Nothing sent yet: the browser
    // hears that the file did not answer; else the promised length cannot be kept, and the
    // connection ends.
    void local_read_hung(LocalAnswer answer)
    {
        if (answer == LocalAnswer::Begun)
            return shut_down();
        write(plain(local_request(), http::status::gateway_timeout, "The file did not answer in time"));
    }

    void local_opened(OpenedLocal opened)
    {
        auto request = local_request();
        auto& file = *opened.file;
        if (file.fd < 0)
            return write(plain(request, static_cast<http::status>(file.status), "Not available"));
        if (!file.sized) {
            if (!opened.whole)
                return write(plain(request, http::status::not_found, "Not available"));
            http::response<http::string_body> response { http::status::ok, request.version() };
            set_local_headers(response, m_local_keep_alive, file.mime_type);
            response.body() = std::move(*opened.whole);
            response.prepare_payload();
            return write(http::message_generator(std::move(response)));
        }
        m_local_file = std::move(opened.file);
        m_local_sent = 0;
        m_local_head.emplace(http::status::ok, request.version());
        set_local_headers(*m_local_head, m_local_keep_alive, m_local_file->mime_type);
        m_local_head->content_length(m_local_file->size);
        m_local_serializer.emplace(*m_local_head);
        m_stream.expires_after(request_timeout);
        http::async_write_header(m_stream, *m_local_serializer, [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error)
                return self->shut_down();
            self->send_next_chunk();
        });
    }

    void send_next_chunk()
    {
        auto size = std::min(local_chunk_bytes, m_local_file->size - m_local_sent);
        m_local_chunk.resize(size);
        auto awaited = await_local_read(LocalAnswer::Begun);
        std::weak_ptr<HttpSession> weak = shared_from_this();
        m_state.reads.run_at(
            m_local_path,
            [weak, awaited, file = m_local_file, offset = m_local_sent, chunk = std::move(m_local_chunk)](
                BlockingReads::Deliver const& deliver) mutable {
                bool read = read_local_chunk(file->fd, offset, chunk);
                deliver([weak, awaited, read, chunk = std::move(chunk)]() mutable {
                    if (auto self = weak.lock(); self && self->local_read_back(awaited))
                        self->local_chunk_read(read, std::move(chunk));
                });
            },
            [weak, awaited](std::string) {
                if (auto self = weak.lock(); self && self->local_read_back(awaited))
                    self->local_chunk_read(false, std::string());
            });
    }

    void local_chunk_read(bool read, std::string chunk)
    {
        m_local_chunk = std::move(chunk);
        // The length is promised: a file that failed or shrank mid-way ends the connection.
        if (!read || m_local_chunk.empty())
            return shut_down();
        m_stream.expires_after(request_timeout);
        asio::async_write(m_stream, asio::buffer(m_local_chunk), [self = shared_from_this()](beast::error_code error, std::size_t written) {
            if (error)
                return self->shut_down();
            self->m_local_sent += written;
            if (self->m_local_sent < self->m_local_file->size)
                return self->send_next_chunk();
            self->m_local_file.reset();
            self->m_local_serializer.reset();
            self->m_local_head.reset();
            std::string().swap(self->m_local_chunk);
            if (!self->m_local_keep_alive)
                return self->shut_down();
            self->read();
        });
    }

    void hold() { m_state.held.emplace(this, shared_from_this()); }
    void release() { m_state.held.erase(this); }

    // Too many connections wait without the token: this one, the oldest, makes room.
    void push_out()
    {
        m_waiting = 0;
        beast::error_code ignored;
        m_stream.socket().close(ignored);
    }

    void leave_waiting()
    {
        if (m_waiting != 0)
            m_state.unadmitted.remove(std::exchange(m_waiting, 0));
    }

    // `freed`: what answering this lets go of, given back to the system once it has gone out.
    void write(http::message_generator response, std::size_t freed = 0)
    {
        bool keep_alive = response.keep_alive();
        beast::async_write(m_stream, std::move(response),
            [self = shared_from_this(), keep_alive, freed](beast::error_code error, std::size_t) {
                give_back_memory(freed, on_loop(self->m_state.io));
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
        forbid_other_origins(response);
        response.keep_alive(false);
        response.body() = std::move(text);
        response.prepare_payload();
        write(http::message_generator(std::move(response)));
    }

    void upgrade(Request request, std::optional<std::pair<http::status, std::string>> refused)
    {
        if (refused)
            return refuse_upgrade(request, refused->first, std::move(refused->second));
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
        leave_waiting();
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    ServeState& m_state;
    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::uint64_t m_waiting { 0 }; // Its place among the connections without the token; 0 once admitted.
    // The local file being sent, read off the loop piece by piece.
    http::request_header<> m_local_request;
    std::string m_local_path;
    bool m_local_keep_alive { false };
    std::shared_ptr<LocalFile> m_local_file;
    std::size_t m_local_sent { 0 };
    std::string m_local_chunk;
    std::optional<http::response<http::empty_body>> m_local_head;
    std::optional<http::response_serializer<http::empty_body>> m_local_serializer;
    // The read of it that is awaited (0 for none), and when it is given up.
    std::uint64_t m_local_reads { 0 };
    std::uint64_t m_local_awaited { 0 };
    asio::steady_timer m_local_timer { m_stream.get_executor() };
};

}

void serve_connection(ServeState& state, tcp::socket socket)
{
    std::make_shared<HttpSession>(state, std::move(socket))->start();
}

}

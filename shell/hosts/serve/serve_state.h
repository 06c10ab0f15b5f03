#pragma once

#include "shell/app/application.h"
#include "shell/hosts/large_messages.h"
#include "shell/hosts/serve/blocking_reads.h"
#include "shell/hosts/serve/unadmitted.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::shell::serve {

// The WebSocket of one page, used on the loop thread only.
class PageSocket {
public:
    virtual ~PageSocket() = default;
    virtual void send(std::string text) = 0;
    // The bridge's page that this socket carries; 0 until the socket is open.
    virtual PageId page() const = 0;
    // Closes the socket once every queued text has gone out.
    virtual void close_after_flush() = 0;
    // The page has fetched a large text kept for it.
    virtual void fetched() = 0;
};

// What may wait to be written to one page, in bytes, large texts kept for it to fetch included.
// Our page has at most one listing per pane in flight, and a 100,000-entry listing is about 25 MB;
// a page past this bound is not reading, and its socket is closed. Past it the page also starts no
// more requests until it has taken what waits.
inline constexpr std::size_t page_bytes_limit = 128 * 1024 * 1024;

// A large text counts toward that bound only once the page has had this long to fetch it: a
// folder of a million items answers some 200 MB, which a page that reads takes in a second or
// two. A page that does not read meanwhile starts nothing more, so what it can leave waiting is
// the bound and the answers of the requests it had already started.
inline constexpr auto page_fetch_grace = std::chrono::seconds(10);

// A page with this many requests started in the last `page_request_settle` starts no more until
// they settle or answers go out: each may take a listing's worth of memory while it runs, and no
// page of ours starts nearly as many at once. The page is still read: its further requests wait
// unstarted, and those that answer or end what the others wait on (Bridge::answers_in_place)
// start at once.
inline constexpr std::size_t page_requests_limit = 32;

// A request unanswered this long no longer counts toward that bound: it most likely waits on a
// file system that hangs, in its mount's queue or in a system call, and makes nothing meanwhile.
// One that is still at work (a very large listing) is one of the few calls its mount runs at once,
// or one of the bodies the blocking pool runs at all: those, not this bound, limit what such work
// takes, and what it answers counts toward the page's bytes as soon as it does.
inline constexpr auto page_request_settle = std::chrono::milliseconds(200);

// A page with more than this waiting for it, unread or not yet fetched, counts every request it has
// running, settled or not: it starts work faster than it takes the answers, and what it started
// would pile up as answers it does not read.
inline constexpr std::size_t page_backlog_bytes = 16 * 1024 * 1024;

// Requests a page may have unanswered in all, settled ones included: each costs its arguments and
// its place in a queue, and 200 previews of a frozen share need no more.
inline constexpr std::size_t page_unanswered_limit = 1024;

// What the requests waiting to start may take, in bytes; a page past this bound is not ours, and
// its socket is closed.
inline constexpr std::size_t page_waiting_requests_bytes = 64 * 1024 * 1024;

struct ServeState {
    explicit ServeState(Application& application) : app(application) { }

    Application& app;
    boost::asio::io_context io { 1 };
    boost::asio::ip::tcp::acceptor acceptor { io };
    boost::asio::signal_set signals { io };
    // Waits before the next accept when descriptors have run out.
    boost::asio::steady_timer accept_pause { io };
    UnadmittedConnections unadmitted { 16, 8 }; // Sized by listen() once the descriptor limit is known.
    std::size_t page_bytes_limit { serve::page_bytes_limit };
    // Connections kept alive while a read thread works for them.
    std::map<void const*, std::shared_ptr<void>> held;
    // Declared after `io`, so that it stops delivering before the loop is destroyed.
    BlockingReads reads { app.blocking_work(), [this](std::function<void()> done) { boost::asio::post(io, std::move(done)); } };
    std::string token;
    std::uint16_t port { 0 };

    // Windows by label: claimed when a page asks for its WebSocket, with its socket once open.
    mutable std::mutex mutex;
    std::map<std::string, std::weak_ptr<PageSocket>> windows;
    // Large texts on their way to pages, each fetched by the page it was sent to.
    LargeMessages messages;

    bool claim(std::string const& label);
    void release(std::string const& label);
    // The text under `key` when the window's open page is the one it was sent to, once.
    std::optional<std::string> take_message(std::string const& label, std::string_view key);
};

// Serves one accepted connection: HTTP requests, then possibly its upgrade to a page's WebSocket.
void serve_connection(ServeState& state, boost::asio::ip::tcp::socket socket);

}

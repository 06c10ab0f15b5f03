#pragma once

#include "shell/hosts/large_messages.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::shell {
class Application;
}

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
};

struct ServeState {
    explicit ServeState(Application& application) : app(application) { }

    Application& app;
    boost::asio::io_context io { 1 };
    boost::asio::ip::tcp::acceptor acceptor { io };
    boost::asio::signal_set signals { io };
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

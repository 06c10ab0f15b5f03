#pragma once

#include "core/error/result.h"
#include "core/util/fd.h"

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvel::remote::sftp {

struct SocketAddress {
    sockaddr_storage storage { };
    socklen_t length { 0 };
};

// What a name lookup found: addresses in the resolver's order, or the getaddrinfo error code.
struct Lookup {
    int gai_error { 0 };
    std::vector<SocketAddress> addresses;
};

// A blocking name lookup. The system's by default; tests put in slow or scripted ones.
using Resolver = std::function<Lookup(std::string host, std::uint16_t port)>;
Lookup system_resolve(std::string host, std::uint16_t port);

// Connects a TCP stream to `host` (a name or an address text) and `port` before `deadline`, which
// covers the lookup and every address. The lookup runs on the blocking pool and is abandoned at
// the deadline; addresses are tried in order with non-blocking connects. Blocks the calling
// thread: call it on a connection's own thread.
Result<Fd> tcp_connect(std::string const& host, std::uint16_t port, std::string const& label,
    std::chrono::steady_clock::time_point deadline, Resolver const& resolver);

}

/*
 * Opens a TCP connection under one deadline that covers both the name lookup and the connection
 * attempts. tcp_connect blocks its caller: lookup_before runs the resolver on the blocking pool
 * and waits for it, then connect_one tries the addresses in the order given until one connects.
 * Running out of time gives the "did not answer" error, other failures "Could not reach" with a
 * cause. system_resolve does a lookup through getaddrinfo.
 */
#include "core/remote/sftp/tcp_connect.h"

#include "core/runtime/runtime.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

namespace korvel::remote::sftp {

namespace {

using Clock = std::chrono::steady_clock;

// The lookup's result, shared with the pool thread so that a late answer after the deadline
// lands here and is dropped with it.
struct PendingLookup {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Lookup> lookup;
};

std::optional<Lookup> lookup_before(std::string const& host, std::uint16_t port, Clock::time_point deadline,
    Resolver const& resolver)
{
    auto pending = std::make_shared<PendingLookup>();
    // Everything is captured by copy, because after a missed deadline the caller's references may
    // be gone while the resolver still runs.
    auto body = [pending, resolver, host, port] {
        // Runs without the mutex, which the waiter must take again before it can return at the
        // deadline.
        auto lookup = resolver(host, port);
        std::lock_guard lock(pending->mutex);
        pending->lookup = std::move(lookup);
        pending->done.notify_all();
    };
    boost::asio::post(blocking_pool(), std::move(body));
    std::unique_lock lock(pending->mutex);
    // The predicate is tested before the first wait, so an answer that is already there is not
    // missed. At the deadline the optional is still empty and the caller gets nullopt.
    pending->done.wait_until(lock, deadline, [&] { return pending->lookup.has_value(); });
    return std::move(pending->lookup);
}

// The time-out for poll, rounded down and kept within 0 to 60000: 90 s left gives 60000, 0.4 ms
// gives 0. A poll can therefore end before the deadline, and connect_one then polls again.
int milliseconds_until(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000 * 60));
}

// 0 when connected, the errno of the failure, or ETIMEDOUT at the deadline.
int connect_one(SocketAddress const& address, Clock::time_point deadline, Fd& out)
{
    // Non-blocking, so that connect returns at once with EINPROGRESS and poll can bound the wait.
    Fd socket(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!socket)
        return errno;
    if (::connect(socket.get(), reinterpret_cast<sockaddr const*>(&address.storage), address.length) != 0) {
        if (errno != EINPROGRESS)
            return errno;
        for (;;) {
            pollfd entry { socket.get(), POLLOUT, 0 };
            int ready = ::poll(&entry, 1, milliseconds_until(deadline));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return errno;
            if (ready == 0) {
                if (Clock::now() >= deadline)
                    return ETIMEDOUT;
                continue;
            }
            break;
        }
        // Writable only means the attempt has ended; SO_ERROR tells whether it succeeded.
        int failure = 0;
        socklen_t length = sizeof failure;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &failure, &length) != 0)
            return errno;
        if (failure != 0)
            return failure;
    }
    // libssh reads and writes the socket in blocking mode during the log-in.
    int flags = ::fcntl(socket.get(), F_GETFL);
    ::fcntl(socket.get(), F_SETFL, flags & ~O_NONBLOCK);
    // Sends small packets at once instead of holding them back until earlier data is acknowledged.
    int one = 1;
    ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    out = std::move(socket);
    return 0;
}

}

Lookup system_resolve(std::string host, std::uint16_t port)
{
    addrinfo hints { };
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    auto service = std::to_string(port);
    Lookup lookup;
    lookup.gai_error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (lookup.gai_error == EAI_SYSTEM)
        lookup.gai_error = -errno - 100000; // Keep errno apart from the EAI codes.
    for (auto* entry = found; entry; entry = entry->ai_next) {
        SocketAddress address;
        std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        lookup.addresses.push_back(address);
    }
    if (found)
        ::freeaddrinfo(found);
    return lookup;
}

Result<Fd> tcp_connect(std::string const& host, std::uint16_t port, std::string const& label,
    Clock::time_point deadline, Resolver const& resolver)
{
    auto timed_out = [&] { return Error::other("“" + label + "” did not answer on port " + std::to_string(port) + "."); };
    auto unreachable = [&](std::string const& why) { return Error::other("Could not reach “" + label + "”: " + why); };

    auto lookup = lookup_before(host, port, deadline, resolver);
    if (!lookup)
        return timed_out();
    if (lookup->gai_error != 0) {
        // Undoes the shift made in system_resolve: errno 5 was stored as -100005, and adding
        // 100000 and negating gives 5 again.
        if (lookup->gai_error <= -100000)
            return unreachable(std::strerror(-(lookup->gai_error + 100000)));
        return unreachable(::gai_strerror(lookup->gai_error));
    }
    if (lookup->addresses.empty())
        return unreachable("could not resolve to any address");

    // Each failed address overwrites this, so the final message gives the last one's cause. The
    // list is not empty here, so the loop sets it at least once.
    int last_error = 0;
    for (auto const& address : lookup->addresses) {
        if (Clock::now() >= deadline)
            return timed_out();
        Fd socket;
        last_error = connect_one(address, deadline, socket);
        if (last_error == 0)
            return socket;
        // The system can report ETIMEDOUT for one address by itself; while time is left, the next
        // address still gets its turn.
        if (last_error == ETIMEDOUT && Clock::now() >= deadline)
            return timed_out();
    }
    return unreachable(std::strerror(last_error));
}

}

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <unordered_map>

namespace korvel::shell::serve {

// The connections that have not shown the token yet. Anyone on the machine can open them, so
// they are capped, in all and per peer address; past a cap the oldest is closed, so that a flood
// of idle connections cannot keep a page's next request from being read.
class UnadmittedConnections {
public:
    UnadmittedConnections(std::size_t total_cap, std::size_t peer_cap) : m_total_cap(total_cap), m_peer_cap(peer_cap) { }

    // Counts a new connection from `peer`; `close` ends it should it be pushed out. Closes the
    // oldest connections, of that peer first, until both caps hold. Answers the connection's id.
    std::uint64_t add(std::string peer, std::function<void()> close);
    // The connection has shown the token, or has gone. An unknown id is ignored.
    void remove(std::uint64_t id);
    // Closes the oldest connection; false when there is none. For when descriptors run out.
    bool close_oldest();

    std::size_t size() const { return m_order.size(); }

private:
    struct Waiting {
        std::uint64_t id;
        std::string peer;
        std::function<void()> close;
    };
    using Order = std::list<Waiting>;

    // Takes the connection out of the count and answers its close.
    std::function<void()> take(Order::iterator found);

    std::size_t m_total_cap;
    std::size_t m_peer_cap;
    std::uint64_t m_next { 1 };
    Order m_order; // Oldest first.
    std::unordered_map<std::uint64_t, Order::iterator> m_by_id;
    std::map<std::string, std::size_t> m_per_peer;
};

// The caps for a process allowed `descriptors` open files: a quarter of them at most (at least
// 16, at most 512), and half of that for one peer address.
struct ConnectionCaps {
    std::size_t total;
    std::size_t per_peer;
};
ConnectionCaps connection_caps(std::size_t descriptors);

}

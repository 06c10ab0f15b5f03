/*
 * Relays ssh-agent traffic between clients and the real agent and counts requests by their type
 * byte. The constructor listens on a socket of its own, points SSH_AUTH_SOCK at it and starts an
 * accept thread, which starts one relay thread for each client. Counts, client descriptors and new
 * relay threads are guarded by m_mutex. The destructor stops accepting first, then unblocks and
 * joins the relays, and last puts the environment variable back.
 */
#include "tests/support/agent_proxy.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace korvel::test {

namespace {

// A stream may deliver fewer bytes than asked for, so this loops until size is reached. A closed
// connection or an error gives false, even after part of the data.
bool read_all(int fd, char* out, std::size_t size)
{
    while (size > 0) {
        auto n = ::recv(fd, out, size, 0);
        if (n <= 0)
            return false;
        out += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A peer that has gone gives false here; without MSG_NOSIGNAL it would raise SIGPIPE and end the
// test process.
bool write_all(int fd, std::string const& bytes)
{
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// One framed message, length included.
std::optional<std::string> read_message(int fd)
{
    std::string message(4, '\0');
    if (!read_all(fd, message.data(), 4))
        return std::nullopt;
    std::uint32_t length = 0;
    // The length is big-endian: 00 00 01 02 gives 258. The cast matters where char is signed, as a
    // byte of 0x80 or more would otherwise set all the higher bits.
    for (char byte : message)
        length = (length << 8) | static_cast<unsigned char>(byte);
    // Refusing zero guarantees a type byte at index 4, which relay reads unchecked. The upper
    // bound keeps a bad length from allocating gigabytes.
    if (length == 0 || length > 1024 * 1024)
        return std::nullopt;
    message.resize(4 + length);
    if (!read_all(fd, message.data() + 4, length))
        return std::nullopt;
    return message;
}

sockaddr_un unix_address(std::string const& path)
{
    sockaddr_un address { };
    address.sun_family = AF_UNIX;
    // The path must leave room for the terminating NUL that strcpy adds.
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long: " + path);
    std::strcpy(address.sun_path, path.c_str());
    return address;
}

}

AgentProxy::AgentProxy(std::string agent_socket) : m_agent(std::move(agent_socket))
{
    m_socket = m_folder / "proxy.sock";
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = unix_address(m_socket);
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 16) != 0)
        throw std::runtime_error("the agent proxy cannot listen");
    m_stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (char const* old = std::getenv("SSH_AUTH_SOCK"))
        m_saved = old;
    ::setenv("SSH_AUTH_SOCK", m_socket.c_str(), 1);
    m_thread = std::thread([this] { accept_loop(); });
}

AgentProxy::~AgentProxy()
{
    // Wakes the poll in accept_loop, which otherwise waits without a time limit.
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_stop, &one, sizeof one);
    m_thread.join();
    {
        // The lock is released before the joins below, because a relay takes the same mutex on its
        // way out and would never finish.
        std::lock_guard lock(m_mutex);
        for (int fd : m_clients)
            ::shutdown(fd, SHUT_RDWR);
    }
    // No lock is needed: the accept thread, which alone adds relays, has been joined.
    for (auto& relay : m_relays)
        relay.join();
    ::close(m_listener);
    ::close(m_stop);
    if (m_saved)
        ::setenv("SSH_AUTH_SOCK", m_saved->c_str(), 1);
    else
        ::unsetenv("SSH_AUTH_SOCK");
}

int AgentProxy::count(std::uint8_t type) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_counts.find(type);
    return found == m_counts.end() ? 0 : found->second;
}

void AgentProxy::accept_loop()
{
    for (;;) {
        pollfd fds[2] = { { m_listener, POLLIN, 0 }, { m_stop, POLLIN, 0 } };
        // The stop event is looked at first, so a client waiting at the same moment is not
        // accepted.
        if (::poll(fds, 2, -1) < 0 || fds[1].revents)
            return;
        int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        ++m_connections;
        // Held while the thread starts, so the descriptor is listed before its relay can remove
        // it.
        std::lock_guard lock(m_mutex);
        m_clients.push_back(client);
        m_relays.emplace_back([this, client] { relay(client); });
    }
}

void AgentProxy::relay(int client)
{
    int agent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = unix_address(m_agent);
    if (::connect(agent, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // One answer is read for each request, in turn, so the two streams stay in step.
        while (auto request = read_message(client)) {
            {
                std::lock_guard lock(m_mutex);
                ++m_counts[static_cast<std::uint8_t>((*request)[4])];
            }
            if (!write_all(agent, *request))
                break;
            auto answer = read_message(agent);
            if (!answer || !write_all(client, *answer))
                break;
        }
    }
    ::close(agent);
    // Removal and close happen under one lock, so the destructor cannot shut down a descriptor
    // number that has since been reused.
    std::lock_guard lock(m_mutex);
    m_clients.erase(std::find(m_clients.begin(), m_clients.end(), client));
    ::close(client);
}

}

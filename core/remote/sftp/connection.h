#pragma once

#include "core/remote/prompter.h"
#include "core/remote/sftp/auth.h"
#include "core/remote/sftp/keyring.h"
#include "core/remote/sftp/packet.h"
#include "core/remote/sftp/tcp_connect.h"
#include "core/runtime/blocking.h"
#include "core/ssh_config/ssh_config.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace korvel::remote::sftp {

// Deadlines and intervals of one connection; tests shorten them.
struct ConnectLimits {
    std::chrono::milliseconds tcp { std::chrono::seconds(15) };
    // Every exchange with the server during log-in and SFTP start; time spent on questions is
    // not counted.
    std::chrono::milliseconds exchange { std::chrono::seconds(30) };
    std::chrono::milliseconds keepalive_interval { std::chrono::seconds(30) };
    int keepalive_unanswered { 3 };
    Resolver resolver { system_resolve };
    Keyring* keyring { nullptr }; // Null: the desktop's Secret Service.
};

// What a connection needs to reach and log in to one server.
struct ConnectTarget {
    ssh_config::HostConfig host;
    LoginSettings settings;
    std::string user;
    std::uint16_t port { 22 };
    std::string label;
    std::shared_ptr<Prompter> prompter;
    ConnectLimits limits;
};

// One SSH connection and the SFTP session on its channel. A thread of its own owns the libssh
// session from the TCP connection to the end: it logs in with blocking calls, then serves the
// channel without blocking, sending queued requests and handing each reply to the requester's
// executor. Dropping the last holder ends the thread, which closes channel and session.
class Connection {
public:
    struct Core;

    ~Connection();
    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;

    // Connects, logs in and starts SFTP on a new thread; answers the open connection and the
    // home folder as the server named it ("" when it could not).
    struct Opened;
    static Async<Opened> open(ConnectTarget target);

    // Sends one request: `fields` are the packet's fields after its request id. Completes with
    // the reply on the awaiting coroutine's executor; many requests may be in flight at once.
    Async<Packet> request(std::uint8_t type, std::string fields);

    // True once the connection has ended (closed by either side, or its keep-alives unanswered).
    bool is_closed() const;
    // Ends the connection; requests in flight fail.
    void close();

    std::string const& label() const;

private:
    explicit Connection(std::shared_ptr<Core> core) : m_core(std::move(core)) { }
    std::shared_ptr<Core> m_core;
};

struct Connection::Opened {
    std::shared_ptr<Connection> connection;
    std::string home;
};

}

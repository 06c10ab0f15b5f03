#pragma once

#include "core/remote/prompter.h"
#include "core/remote/sftp/auth.h"
#include "core/remote/sftp/keyring.h"
#include "core/remote/sftp/packet.h"
#include "core/remote/sftp/reply_slot.h"
#include "core/remote/sftp/sftp_result.h"
#include "core/remote/sftp/tcp_connect.h"
#include "core/runtime/blocking.h"
#include "core/ssh_config/ssh_config.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvel::remote::sftp {

// Deadlines and intervals of one connection; tests shorten them.
struct ConnectLimits {
    std::chrono::milliseconds tcp { std::chrono::seconds(15) };
    // Every exchange with the server during log-in and SFTP start; time spent on questions is
    // not counted.
    std::chrono::milliseconds exchange { std::chrono::seconds(30) };
    std::chrono::milliseconds keepalive_interval { std::chrono::seconds(30) };
    int keepalive_unanswered { 3 };
    // A request fails with "The server stopped answering." once this passes without any packet
    // from the server (keep-alive replies count) while it is outstanding.
    std::chrono::milliseconds request_timeout { std::chrono::seconds(60) };
    Resolver resolver { system_resolve };
    Keyring* keyring { nullptr }; // Null: the desktop's Secret Service.
    // Called on the connection's own thread once a logged-in connection has ended, whoever ended
    // it, so the program can tell that the server is no longer connected.
    std::function<void()> ended;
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

// What the server announced through limits@openssh.com; 0 where it set no limit or sent none.
struct ServerLimits {
    std::uint64_t packet_length { 0 };
    std::uint64_t read_length { 0 };
    std::uint64_t write_length { 0 };
    std::uint64_t open_handles { 0 };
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

    // Sends one request: `fields` are the packet's fields after its request id. The slot gets the
    // reply, or the failure: the time-out, a request larger than the server takes ("Limit
    // exceeded: …"), a closed connection ("I/O: …") or the protocol fault that closed it. Any
    // number may be in flight; any thread may start them.
    std::shared_ptr<ReplySlot> start(std::uint8_t type, std::string fields);
    // Starts many requests at once: they leave together, packed into few SSH packets. Each
    // answer also arrives at `countdown`, when given.
    struct Request {
        std::uint8_t type;
        std::string fields;
    };
    std::vector<std::shared_ptr<ReplySlot>> start_all(std::vector<Request> requests,
        std::shared_ptr<ReplyCountdown> countdown = nullptr);
    // start, then the reply on the awaiting coroutine's executor.
    SftpAsync<Packet> request(std::uint8_t type, std::string fields);
    // Sends a request whose reply nobody waits for (a CLOSE when a file object is dropped).
    void send_detached(std::uint8_t type, std::string fields);

    ServerLimits const& server_limits() const;
    // The server offers "posix-rename@openssh.com" (announced in its VERSION).
    bool offers_posix_rename() const;
    // Counts a handle about to be opened against the server's open-handles limit: fails with
    // "Limit exceeded: …" when it would pass it. Each success is given back with release_handle.
    SftpResult<void> reserve_handle();
    void release_handle();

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

// For the end of the process: asks every connection to end, refuses new ones, and waits at most
// `timeout` for their threads, joining them. True when every thread ended.
bool stop_connections(std::chrono::milliseconds timeout);
// True once stop_connections has been called: log-ins in progress give up.
bool connections_stopping();

}

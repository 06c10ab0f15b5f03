#pragma once

// The shared state of one connection: the handle's side (queue, doorbell, flags) and the
// thread's side (libssh session, channel, pending replies). Only the connection's thread
// touches the thread's side.

#include "core/remote/sftp/connection.h"
#include "core/util/fd.h"

#include <libssh/libssh.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace korvel::remote::sftp {

using Completion = std::function<void(SftpResult<Packet>)>;

struct Outgoing {
    std::uint8_t type { 0 };
    std::string fields;
    Completion done;
};

struct Connection::Core {
    explicit Core(std::string label_, ConnectLimits limits_);
    ~Core();

    // The handle's side, from any thread.
    void enqueue(std::vector<Outgoing> batch);
    void ring();
    void request_stop();

    std::string const label;
    ConnectLimits const limits;
    Fd doorbell;
    std::atomic<bool> stop { false };
    std::atomic<bool> closed { false };
    std::mutex mutex;
    std::deque<Outgoing> queue; // Under mutex; nothing is queued once `closed` is set under it.
    std::atomic<std::uint64_t> open_handles { 0 };
    ServerLimits server_limits; // Written while logging in, read-only afterwards.
    bool posix_rename { false }; // Likewise.

    // The thread's side.
    Result<std::string> log_in(ConnectTarget const& target); // The home folder as named, or "".
    void serve();
    void finish();
    ClientFailure closed_failure() const;

    ssh_session session { nullptr };
    ssh_channel channel { nullptr };
    PacketFramer framer;
    struct Pending {
        std::chrono::steady_clock::time_point sent;
        Completion done;
    };
    std::map<std::uint32_t, Pending> pending; // By id, so the oldest comes first.
    std::optional<std::string> fault; // The protocol fault or transport failure that ended serving.
    std::uint32_t next_id { 1 };
    std::string unsent; // Framed requests; the bytes before unsent_at have gone.
    std::size_t unsent_at { 0 };
    ssh_counter_struct received { }; // Traffic counts, kept by libssh while serving.
    ssh_counter_struct sent { };
};

}

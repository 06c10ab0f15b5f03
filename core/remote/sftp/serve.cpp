#include "core/remote/sftp/connection_core.h"

#include <libssh/server.h> // ssh_send_keepalive: declared there, but a client call too.

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace korvel::remote::sftp {

namespace {

using Clock = std::chrono::steady_clock;

// Appends the framed request: length, type, id, fields.
void append_frame(std::string& out, std::uint8_t type, std::uint32_t id, std::string const& fields)
{
    auto put_u32 = [&out](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<char>((value >> shift) & 0xff));
    };
    put_u32(static_cast<std::uint32_t>(5 + fields.size()));
    out.push_back(static_cast<char>(type));
    put_u32(id);
    out += fields;
}

}

void Connection::Core::serve()
{
    ssh_set_blocking(session, 0);
    ssh_set_counters(session, &received, &sent);
    auto last_heard = Clock::now();
    auto last_keepalive = Clock::now();
    // The SFTP session's own signs of life: its last reply, or the last request bytes the channel
    // took. Keep-alives do not count here: the SSH side may answer them while SFTP is stuck.
    auto last_progress = Clock::now();
    std::uint64_t heard_bytes = 0;
    int unanswered = 0;
    std::string buffer(64 * 1024, '\0');

    while (!stop) {
        // Take what the requesters queued.
        std::deque<Outgoing> taken;
        {
            std::lock_guard lock(mutex);
            taken.swap(queue);
        }
        auto now = Clock::now();
        for (auto& outgoing : taken) {
            auto id = next_id++;
            append_frame(unsent, outgoing.type, id, outgoing.fields);
            pending.insert_or_assign(id, Pending { now, std::move(outgoing.done) });
        }

        // Write within the channel's window; the rest waits for the server to open it. What went
        // is dropped from the front only once it is all gone or most of the buffer, so a large
        // backlog is not moved again with every write.
        while (unsent_at < unsent.size()) {
            int n = ssh_channel_write(channel, unsent.data() + unsent_at,
                static_cast<std::uint32_t>(unsent.size() - unsent_at));
            // A failed transport has lost the connection (the server reset or closed it): what is
            // in flight learns that the connection has closed, not libssh's socket text.
            if (n == SSH_ERROR)
                return;
            if (n == 0)
                break;
            unsent_at += static_cast<std::size_t>(n);
            last_progress = Clock::now();
        }
        if (unsent_at == unsent.size()) {
            unsent.clear();
            unsent_at = 0;
        } else if (unsent_at > unsent.size() / 2) {
            unsent.erase(0, unsent_at);
            unsent_at = 0;
        }

        // Read what the channel holds without blocking, a piece at a time, handing out each
        // whole packet before reading on, so the buffer never holds much more than one packet.
        for (;;) {
            int n = ssh_channel_read_nonblocking(channel, buffer.data(), static_cast<std::uint32_t>(buffer.size()), 0);
            if (n == SSH_ERROR)
                return;
            if (n <= 0)
                break;
            framer.append(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
            for (;;) {
                auto next = framer.next();
                if (next.is_error()) {
                    fault = next.error().message();
                    return;
                }
                if (!next.value())
                    break;
                last_progress = Clock::now();
                auto found = pending.find(next.value()->id);
                if (found == pending.end())
                    continue; // A late reply to a request that timed out.
                auto done = std::move(found->second.done);
                pending.erase(found);
                done(std::move(*next.value()));
            }
        }
        if (ssh_channel_is_eof(channel) || ssh_channel_is_closed(channel) || !ssh_is_connected(session))
            return;

        // Anything received counts as heard, keep-alive replies too.
        now = Clock::now();
        if (received.in_bytes != heard_bytes) {
            heard_bytes = received.in_bytes;
            last_heard = now;
            unanswered = 0;
        }
        // A request times out once the time-out has passed since it was sent and since the
        // SFTP session last showed progress.
        auto const timeout = limits.request_timeout;
        if (now - last_progress >= timeout) {
            for (auto it = pending.begin(); it != pending.end();) {
                if (now - it->second.sent < timeout) {
                    ++it;
                    continue;
                }
                auto done = std::move(it->second.done);
                it = pending.erase(it);
                done(TimeoutFailure { });
            }
        }
        if (now - last_heard >= limits.keepalive_interval && now - last_keepalive >= limits.keepalive_interval) {
            if (unanswered >= limits.keepalive_unanswered)
                return;
            ssh_send_keepalive(session);
            ++unanswered;
            last_keepalive = now;
        }
        auto wake = std::max(last_heard, last_keepalive) + limits.keepalive_interval;
        if (!pending.empty()) // Ids grow with time: the first is the oldest.
            wake = std::min(wake, std::max(pending.begin()->second.sent, last_progress) + timeout);
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();

        pollfd entries[2] {
            { ssh_get_fd(session), POLLIN, 0 },
            { doorbell.get(), POLLIN, 0 },
        };
        if (ssh_get_poll_flags(session) & SSH_WRITE_PENDING)
            entries[0].events |= POLLOUT;
        ::poll(entries, 2, wait < 1 ? 1 : static_cast<int>(std::min<long long>(wait, 60000)));
        if (entries[1].revents & POLLIN) {
            std::uint64_t rings = 0;
            [[maybe_unused]] auto read = ::read(doorbell.get(), &rings, sizeof rings);
        }
    }
}

void Connection::Core::finish()
{
    std::deque<Outgoing> left;
    {
        std::lock_guard lock(mutex);
        closed = true;
        left.swap(queue);
    }
    // What was in flight learns why the connection ended; what comes later, that it has.
    auto lost = [&]() -> ClientFailure { return fault ? ClientFailure { *fault } : closed_failure(); };
    for (auto& [id, waiting] : pending)
        waiting.done(lost());
    pending.clear();
    for (auto& outgoing : left)
        outgoing.done(lost());
    if (channel) {
        if (ssh_is_connected(session))
            ssh_channel_close(channel);
        ssh_channel_free(channel);
        channel = nullptr;
    }
    if (session) {
        // libssh 0.10.6 does not close a socket it was given, and it writes the disconnect only
        // when told that the socket takes data (its own poll never runs here). Close the socket
        // here, unless libssh closed it after all.
        int fd = ssh_get_fd(session);
        struct stat before { };
        bool have_fd = fd >= 0 && ::fstat(fd, &before) == 0;
        if (ssh_is_connected(session)) {
            // Reason 11, by application. libssh writes "Bye Bye" for an empty description and
            // an empty language tag.
            ssh_set_fd_towrite(session);
            ssh_disconnect(session);
        }
        ssh_free(session);
        session = nullptr;
        struct stat after { };
        if (have_fd && ::fstat(fd, &after) == 0 && after.st_dev == before.st_dev && after.st_ino == before.st_ino)
            ::close(fd);
    }
}

}

/*
 * Takes a connection from a host name to a channel ready for SFTP requests and returns the path of
 * the home folder, or an empty string when the server does not name one. The order is binding: the
 * host key is checked before any log-in data goes out, and the subsystem must be running before
 * the first packet is written. The session, channel, framer and request counter belong to the core
 * rather than to this call, so they outlast it, also when a step fails. The key exchange, the
 * channel steps and the packet exchanges start a new deadline from limits.exchange, so the whole
 * log-in can take several times that limit.
 */
#include "core/remote/sftp/connection_core.h"

#include "core/remote/sftp/host_check.h"
#include "core/remote/sftp/pending_call.h"

#include <algorithm>
#include <chrono>

namespace korvel::remote::sftp {

namespace {

using Clock = std::chrono::steady_clock;

// Whole seconds are shown as seconds, anything else in milliseconds: 1000 gives "1 second", 15000
// gives "15 seconds" and 1500 gives "1500 milliseconds".
std::string seconds_text(std::chrono::milliseconds limit)
{
    auto count = limit.count();
    if (count % 1000 == 0)
        return std::to_string(count / 1000) + (count == 1000 ? " second" : " seconds");
    return std::to_string(count) + " milliseconds";
}

Error timed_out(std::string const& label, std::chrono::milliseconds limit)
{
    return Error::other("The connection to “" + label + "” failed: the server did not answer within " + seconds_text(limit));
}

// A failure of the channel itself while the session starts; a time-out already names the server.
Error channel_broke(std::string const& label, Error error)
{
    // The test relies on the exact opening words of timed_out(); changing them there without
    // changing them here would wrap the sentence in itself.
    if (error.message().starts_with("The connection to "))
        return error;
    return Error::other("The connection to “" + label + "” failed: " + error.message());
}

// Reads one whole SFTP packet from the channel before the deadline.
Result<Packet> read_packet(ssh_channel channel, PacketFramer& framer, std::string const& label, Clock::time_point deadline,
    std::chrono::milliseconds limit)
{
    char buffer[16384];
    // The framer is asked before the channel, because an earlier read may have brought in more
    // than one packet; waiting for new bytes first could time out with the answer already in the
    // buffer.
    for (;;) {
        auto next = TRY(framer.next());
        if (next)
            return std::move(*next);
        // The remaining time is worked out anew on every round, so a server that trickles bytes
        // cannot stretch the wait past the deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return timed_out(label, limit);
        int n = ssh_channel_read_timeout(channel, buffer, sizeof buffer, 0, static_cast<int>(left));
        if (n == SSH_ERROR)
            return Error::other(ssh_get_error(ssh_channel_get_session(channel)));
        // Zero bytes alone only means that nothing came in time. It is the end of the stream only
        // with EOF or a closed channel; otherwise the loop goes round and the deadline decides.
        if (n == 0 && (ssh_channel_is_eof(channel) || ssh_channel_is_closed(channel)))
            return Error::other("the server closed the channel");
        framer.append(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
}

// Repeats the write until everything is handed over, since libssh may accept only part of the
// bytes in one call. It runs in the blocking mode that call_to_end restores when it returns.
Result<void> write_all(ssh_channel channel, std::string const& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        int n = ssh_channel_write(channel, bytes.data() + done, static_cast<std::uint32_t>(bytes.size() - done));
        if (n < 0)
            return Error::other(ssh_get_error(ssh_channel_get_session(channel)));
        done += static_cast<std::size_t>(n);
    }
    return { };
}

}

Result<std::string> Connection::Core::log_in(ConnectTarget const& target)
{
    auto const& host_name = target.host.host_name;
    // Step 6: TCP under one deadline for the lookup and every address.
    auto socket = TRY(tcp_connect(host_name, target.port, label, Clock::now() + limits.tcp, limits.resolver));

    session = ssh_new();
    if (!session)
        return Error::other("The connection to “" + label + "” failed: out of memory");
    // libssh reads no ssh configuration files of its own with this off, so the host, user and port
    // set below come from the target alone.
    bool no = false;
    int verbosity = SSH_LOG_NOLOG;
    ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(session, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
    ssh_options_set(session, SSH_OPTIONS_HOST, host_name.c_str());
    ssh_options_set(session, SSH_OPTIONS_USER, target.user.c_str());
    // libssh reads this option through a pointer to unsigned int, so the port is copied into a
    // variable of exactly that type.
    unsigned port = target.port;
    ssh_options_set(session, SSH_OPTIONS_PORT, &port);
    auto ssh_dir = target.settings.home + "/.ssh";
    auto known_hosts = ssh_dir + "/known_hosts";
    ssh_options_set(session, SSH_OPTIONS_SSH_DIR, ssh_dir.c_str());
    ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, known_hosts.c_str());
    // An empty global file leaves the user's known_hosts as the one source of known keys for
    // libssh.
    ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    // The limit is split into whole seconds and the rest in microseconds: 1500 ms becomes 1 s and
    // 500000 µs.
    long seconds = static_cast<long>(limits.exchange.count() / 1000);
    long microseconds = static_cast<long>(limits.exchange.count() % 1000) * 1000;
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &seconds);
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT_USEC, &microseconds);
    // libssh uses the socket from here; the connection's finish() closes it.
    int fd = socket.release();
    ssh_options_set(session, SSH_OPTIONS_FD, &fd);

    // Step 8: the key exchange, then our host-key check before anything else is sent.
    auto connected = call_to_end(session, SSH_AGAIN, Clock::now() + limits.exchange, [&] { return ssh_connect(session); });
    // On a time-out call_to_end hands back SSH_AGAIN, which also differs from SSH_OK, so the flag
    // is needed to tell a silent server from a failed exchange.
    if (connected.rc != SSH_OK)
        return connected.timed_out ? timed_out(label, limits.exchange) : ssh_error(label, session);
    ssh_key server_key = nullptr;
    if (ssh_get_server_publickey(session, &server_key) != SSH_OK)
        return ssh_error(label, session);
    // The blob is a copy of the key's public part, so the key can be freed at once, before any of
    // the returns below.
    std::string key_blob = public_blob(server_key);
    ssh_key_free(server_key);
    if (key_blob.empty())
        return ssh_error(label, session);
    // The check and this function share the slot: the check answers only yes or no, and the reason
    // for a no is taken from the slot afterwards. Without a reason there, the general message
    // below is used.
    auto outcome = std::make_shared<OutcomeSlot>();
    HostCheck check(host_name, target.port, label, known_hosts, target.prompter, outcome);
    if (!check.check_server_key_blocking(key_blob)) {
        // finish() disconnects and closes the socket.
        if (auto refused = host_key_error(label, target.port, outcome->take()))
            return std::move(*refused);
        return Error::other("The connection to “" + label + "” failed: the host key was not accepted");
    }

    // Step 9.
    LoginContext context { session, &target.host, &target.settings, target.user, target.port, target.prompter,
        limits.keyring ? limits.keyring : &secret_keyring(), label, limits.exchange, seconds_text(limits.exchange) };
    // A failed log-in returns from here, so no channel is ever opened on a session that is not
    // authenticated.
    TRY(authenticate(context));

    // Step 10.
    channel = ssh_channel_new(session);
    if (!channel)
        return ssh_error(label, session);
    // Opening the channel and asking for the subsystem are separate round trips, each with the
    // full exchange limit.
    auto opened = call_to_end(session, SSH_AGAIN, Clock::now() + limits.exchange,
        [&] { return ssh_channel_open_session(channel); });
    if (opened.rc != SSH_OK)
        return opened.timed_out ? timed_out(label, limits.exchange) : ssh_error(label, session);
    auto requested = call_to_end(session, SSH_AGAIN, Clock::now() + limits.exchange,
        [&] { return ssh_channel_request_subsystem(channel, "sftp"); });
    if (requested.rc != SSH_OK) {
        if (requested.timed_out)
            return timed_out(label, limits.exchange);
        // A refused subsystem leaves the session up: the server has no SFTP.
        if (ssh_is_connected(session))
            return Error::other("“" + label + "” does not offer SFTP: " + ssh_get_error(session));
        return ssh_error(label, session);
    }

    // Step 11: the version exchange.
    auto deadline = Clock::now() + limits.exchange;
    // From here to the check of the version, a failure is reported as missing SFTP: a server can
    // accept the subsystem and still run nothing that speaks the protocol.
    if (auto sent = write_all(channel, init_packet()); sent.is_error())
        return Error::other("“" + label + "” does not offer SFTP: " + sent.error().message());
    auto version = read_packet(channel, framer, label, deadline, limits.exchange);
    if (version.is_error())
        return Error::other("“" + label + "” does not offer SFTP: " + version.error().message());
    if (auto read = read_version(version.value()); read.is_error())
        return Error::other("“" + label + "” does not offer SFTP: " + read.error().message());

    // The server's limits, when it offers to tell them. A refusal keeps the defaults; a channel
    // that breaks on the way fails the connection, as nothing more could go over it.
    auto extensions = read_extensions(version.value());
    // Only the name of the extension counts here; the data sent with it is not looked at.
    posix_rename = std::any_of(extensions.begin(), extensions.end(),
        [](auto const& extension) { return extension.first == "posix-rename@openssh.com"; });
    bool offers_limits = std::any_of(extensions.begin(), extensions.end(),
        [](auto const& extension) { return extension.first == "limits@openssh.com"; });
    if (offers_limits) {
        deadline = Clock::now() + limits.exchange;
        // Ids come from the core's counter, so requests sent after the log-in continue the
        // numbering and do not repeat the ids used here.
        auto id = next_id++;
        auto ask = PacketWriter(fxp_extended).u32(id).string("limits@openssh.com").finish();
        if (auto sent = write_all(channel, ask); sent.is_error())
            return channel_broke(label, sent.release_error());
        auto reply = read_packet(channel, framer, label, deadline, limits.exchange);
        if (reply.is_error())
            return channel_broke(label, reply.release_error());
        // A reply with another id or type, such as a STATUS that refuses the request, is passed
        // over and server_limits stays as it was.
        if (reply.value().id == id && reply.value().type == fxp_extended_reply) {
            PacketReader reader(reply.value().body);
            auto packet_length = reader.u64();
            auto read_length = reader.u64();
            auto write_length = reader.u64();
            auto open_handles = reader.u64();
            // Testing the last field is enough: once a read fails, fewer than four bytes are left
            // and the later ones fail too. So a value here means that all four, 32 bytes together,
            // were present.
            if (open_handles)
                server_limits = { *packet_length, *read_length, *write_length, *open_handles };
        }
    }

    // Step 12: the home folder; a refused or empty answer leaves it unnamed.
    deadline = Clock::now() + limits.exchange;
    // The path "." asks the server to resolve the folder the session starts in.
    auto id = next_id++;
    if (auto sent = write_all(channel, realpath_packet(id, ".")); sent.is_error())
        return channel_broke(label, sent.release_error());
    auto reply = read_packet(channel, framer, label, deadline, limits.exchange);
    if (reply.is_error())
        return channel_broke(label, reply.release_error());
    // An unnamed home folder does not fail the log-in: the empty string is a successful result
    // that callers must expect.
    if (reply.value().id != id)
        return std::string();
    auto names = read_names(reply.value());
    // read_names turns a STATUS reply into an error, so a refusal ends here as well.
    if (names.is_error() || names.value().empty())
        return std::string();
    return names.value().front().filename;
}

}

#include "core/remote/sftp/agent.h"

#include "core/remote/sftp/host_key.h"
#include "core/remote/sftp/packet.h"
#include "core/remote/sftp/pending_call.h"
#include "core/util/fd.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

namespace korvel::remote::sftp {

namespace {

constexpr std::uint8_t agent_failure = 5;
constexpr std::uint8_t request_identities = 11;
constexpr std::uint8_t identities_answer = 12;
constexpr std::uint8_t sign_request = 13;
constexpr std::uint32_t max_message = 256 * 1024;

void put_u32(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool read_all(int fd, char* out, std::size_t size)
{
    while (size > 0) {
        auto n = ::recv(fd, out, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// One message of the agent protocol: its bytes after the length.
std::optional<std::string> read_message(int fd)
{
    char length_bytes[4];
    if (!read_all(fd, length_bytes, 4))
        return std::nullopt;
    std::uint32_t length = 0;
    for (char byte : length_bytes)
        length = (length << 8) | static_cast<unsigned char>(byte);
    if (length == 0 || length > max_message)
        return std::nullopt;
    std::string message(length, '\0');
    if (!read_all(fd, message.data(), length))
        return std::nullopt;
    return message;
}

bool send_message(int fd, std::string_view message)
{
    std::string framed;
    put_u32(framed, static_cast<std::uint32_t>(message.size()));
    framed += message;
    return write_all(fd, framed);
}

Fd connect_agent()
{
    char const* path = std::getenv("SSH_AUTH_SOCK");
    if (!path || !*path || std::strlen(path) >= sizeof(sockaddr_un::sun_path))
        return { };
    Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket)
        return { };
    sockaddr_un address { };
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path);
    if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return { };
    // A stuck agent must not hold the log-in for ever.
    timeval limit { 10, 0 };
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return socket;
}

std::vector<AgentIdentity> list_identities(int agent)
{
    std::string request(1, static_cast<char>(request_identities));
    if (!send_message(agent, request))
        return { };
    auto answer = read_message(agent);
    if (!answer)
        return { };
    return read_identities_answer(*answer);
}

// What the agent we serve to libssh saw: how many sign requests, and the identity of the last.
struct Served {
    std::atomic<int> signs { 0 };
    std::atomic<int> last_signed { -1 };
};

// Serves libssh as an agent that holds `identities` alone, in their order, passing sign requests
// for them to the real agent.
void serve_identities(Fd served, int agent, std::vector<AgentIdentity> identities, Served* seen)
{
    for (;;) {
        auto message = read_message(served.get());
        if (!message)
            return;
        auto type = static_cast<std::uint8_t>((*message)[0]);
        std::string reply;
        if (type == request_identities) {
            reply.push_back(static_cast<char>(identities_answer));
            put_u32(reply, static_cast<std::uint32_t>(identities.size()));
            for (auto const& identity : identities) {
                put_u32(reply, static_cast<std::uint32_t>(identity.blob.size()));
                reply += identity.blob;
                put_u32(reply, static_cast<std::uint32_t>(identity.comment.size()));
                reply += identity.comment;
            }
        } else if (type == sign_request) {
            PacketReader reader(std::string_view(*message).substr(1));
            auto blob = reader.string();
            std::optional<std::string> answer;
            // Only the keys we offer may be used to sign.
            for (std::size_t i = 0; blob && i < identities.size(); ++i) {
                if (identities[i].blob != *blob)
                    continue;
                ++seen->signs;
                seen->last_signed = static_cast<int>(i);
                if (send_message(agent, *message))
                    answer = read_message(agent);
                break;
            }
            reply = answer ? *answer : std::string(1, static_cast<char>(agent_failure));
        } else {
            reply.push_back(static_cast<char>(agent_failure));
        }
        if (!send_message(served.get(), reply))
            return;
    }
}

// The agent's plain keys that may be offered, in its order.
std::vector<AgentIdentity> offerable(LoginContext const& context, std::vector<AgentIdentity> identities)
{
    std::optional<std::vector<PublicKey>> filter;
    if (context.host->identities_only && !context.host->identity_files.empty()) {
        filter.emplace();
        for (auto const& path : key_files(*context.host, context.settings->home)) {
            if (auto key = public_key_of(path))
                filter->push_back(*key);
        }
    }
    std::vector<AgentIdentity> chosen;
    for (auto& identity : identities) {
        auto type = key_type_of(identity.blob);
        if (!type || is_certificate_type(*type))
            continue;
        if (filter) {
            bool allowed = false;
            for (auto const& wanted : *filter)
                allowed = allowed || (wanted.blob == identity.blob && wanted.comment == identity.comment);
            if (!allowed)
                continue;
        }
        chosen.push_back(std::move(identity));
    }
    return chosen;
}

}

std::vector<AgentIdentity> read_identities_answer(std::string_view message)
{
    if (message.empty() || static_cast<std::uint8_t>(message[0]) != identities_answer)
        return { };
    PacketReader reader(message.substr(1));
    auto count = reader.u32();
    if (!count)
        return { };
    std::vector<AgentIdentity> identities;
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto blob = reader.string();
        auto comment = blob ? reader.string() : std::nullopt;
        if (!comment)
            return { };
        identities.push_back({ std::string(*blob), std::string(*comment) });
    }
    return identities;
}

Result<bool> try_agent(LoginContext const& context, std::vector<PublicKey>& offered)
{
    Fd agent = connect_agent();
    if (!agent)
        return false;
    auto remaining = offerable(context, list_identities(agent.get()));
    // libssh offers every identity of the agent it is shown, in order, and stops at the first
    // failure; one call shows it all of ours, and after a failed signature the rest are shown
    // again. libssh keeps the last agent socket it is given (and closes it with the session) but
    // never closes one it replaces: those are closed here.
    Fd previous;
    while (!remaining.empty()) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            break;
        Fd ours(pair[0]);
        Fd theirs(pair[1]);
        Served seen;
        std::thread server(serve_identities, std::move(ours), agent.get(), remaining, &seen);
        ssh_set_agent_socket(context.session, theirs.get());
        previous.reset();
        int rc = auth_call(context.session, context.exchange_limit, [&] { return ssh_userauth_agent(context.session, nullptr); });
        // Ends our agent; libssh keeps the dead socket until it is replaced or the session goes.
        ::shutdown(theirs.get(), SHUT_RDWR);
        server.join();
        previous = std::move(theirs);
        if (rc == SSH_AUTH_SUCCESS) {
            (void)previous.release();
            return true;
        }
        if (rc == SSH_AUTH_AGAIN) {
            (void)previous.release();
            return Error::other("The connection to “" + context.label + "” failed: the server did not answer within "
                + context.exchange_limit_text);
        }
        // Refused throughout: all were offered. A failed signature: the keys up to that one were,
        // and the rest are shown again. A failure before any signature ends the agent step.
        bool signature_failed = rc != SSH_AUTH_DENIED && rc != SSH_AUTH_PARTIAL && seen.last_signed >= 0;
        std::size_t tried = signature_failed ? static_cast<std::size_t>(seen.last_signed) + 1 : remaining.size();
        for (std::size_t i = 0; i < tried; ++i)
            offered.push_back(PublicKey { remaining[i].blob, remaining[i].comment });
        remaining.erase(remaining.begin(), remaining.begin() + static_cast<std::ptrdiff_t>(tried));
    }
    (void)previous.release();
    return false;
}

}

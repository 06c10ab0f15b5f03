#include "core/remote/sftp/agent.h"

#include "core/remote/sftp/host_key.h"
#include "core/remote/sftp/packet.h"
#include "core/util/fd.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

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
    if (!answer || static_cast<std::uint8_t>((*answer)[0]) != identities_answer)
        return { };
    PacketReader reader(std::string_view(*answer).substr(1));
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

// Serves libssh as an agent that holds `identity` alone, passing sign requests to the real agent.
void serve_one_identity(Fd served, int agent, AgentIdentity identity)
{
    for (;;) {
        auto message = read_message(served.get());
        if (!message)
            return;
        auto type = static_cast<std::uint8_t>((*message)[0]);
        std::string reply;
        if (type == request_identities) {
            reply.push_back(static_cast<char>(identities_answer));
            put_u32(reply, 1);
            put_u32(reply, static_cast<std::uint32_t>(identity.blob.size()));
            reply += identity.blob;
            put_u32(reply, static_cast<std::uint32_t>(identity.comment.size()));
            reply += identity.comment;
        } else if (type == sign_request) {
            PacketReader reader(std::string_view(*message).substr(1));
            auto blob = reader.string();
            std::optional<std::string> answer;
            // Only the offered key may be used to sign.
            if (blob && *blob == identity.blob && send_message(agent, *message))
                answer = read_message(agent);
            reply = answer ? *answer : std::string(1, static_cast<char>(agent_failure));
        } else {
            reply.push_back(static_cast<char>(agent_failure));
        }
        if (!send_message(served.get(), reply))
            return;
    }
}

}

Result<bool> try_agent(LoginContext const& context, std::vector<PublicKey>& offered)
{
    Fd agent = connect_agent();
    if (!agent)
        return false;
    std::optional<std::vector<PublicKey>> filter;
    if (context.host->identities_only && !context.host->identity_files.empty()) {
        filter.emplace();
        for (auto const& path : key_files(*context.host, context.settings->home)) {
            if (auto key = public_key_of(path))
                filter->push_back(*key);
        }
    }
    // libssh never closes an agent socket it is given in place of another, only the last one
    // (with the session): close each earlier one here, hand the last one over.
    Fd previous;
    auto give_last = [&] {
        if (previous)
            (void)previous.release();
    };
    for (auto& identity : list_identities(agent.get())) {
        auto type = key_type_of(identity.blob);
        if (!type || is_certificate_type(*type))
            continue;
        PublicKey key { identity.blob, identity.comment };
        if (filter) {
            bool allowed = false;
            for (auto const& wanted : *filter)
                allowed = allowed || (wanted.blob == key.blob && wanted.comment == key.comment);
            if (!allowed)
                continue;
        }
        offered.push_back(key);
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            continue;
        Fd ours(pair[0]);
        Fd theirs(pair[1]);
        std::thread server(serve_one_identity, std::move(ours), agent.get(), identity);
        ssh_set_agent_socket(context.session, theirs.get());
        previous.reset();
        int rc = ssh_userauth_agent(context.session, nullptr);
        // Ends our one-identity agent; libssh keeps the dead socket until replaced or freed.
        ::shutdown(theirs.get(), SHUT_RDWR);
        server.join();
        previous = std::move(theirs);
        if (rc == SSH_AUTH_SUCCESS) {
            give_last();
            return true;
        }
        if (rc == SSH_AUTH_AGAIN) {
            give_last();
            return Error::other("The connection to “" + context.label + "” failed: the server did not answer within "
                + context.exchange_limit_text);
        }
    }
    give_last();
    return false;
}

}

#include "core/remote/url.h"

#include "core/util/path.h"
#include "core/util/port.h"

namespace korvel::remote {

namespace {

constexpr std::string_view scheme = "sftp://";

Error not_a_server_location(std::string_view text)
{
    return Error::other("“" + std::string(text) + "” is not a server location");
}

struct HostAndPort {
    std::string host;
    std::optional<std::uint16_t> port;
};

// Reads "host", "host:port", "[host]" or "[host]:port"; a plain host is cut at its last ":".
std::optional<HostAndPort> read_host_and_port(std::string_view part)
{
    std::string_view host = part;
    std::optional<std::string_view> port_text;
    if (part.starts_with('[')) {
        auto close = part.find(']');
        // An opening bracket without its closing one is refused. After the closing one only ":"
        // may follow, so "[::1]22" fails as well.
        if (close == std::string_view::npos)
            return std::nullopt;
        host = part.substr(1, close - 1);
        auto after = part.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            port_text = after.substr(1);
        }
    } else if (auto colon = part.rfind(':'); colon != std::string_view::npos) {
        host = part.substr(0, colon);
        port_text = part.substr(colon + 1);
    }
    // A bracket belongs only around the host: one inside it could not be written back as the same
    // location ("a]:1" would print as "[a]:1]").
    if (host.find_first_of("[]") != std::string_view::npos)
        return std::nullopt;
    HostAndPort result { std::string(host), std::nullopt };
    if (port_text) {
        // A port that parse_port refuses fails the whole text instead of counting as no port.
        result.port = parse_port(*port_text);
        if (!result.port)
            return std::nullopt;
    }
    return result;
}

// A control character (NUL above all) would end the name early for the resolver or the SSH
// library, so the host dialled would not be the host checked.
bool has_control_character(std::string_view text)
{
    // Unsigned, because a plain char may be signed: the bytes of a UTF-8 name from 0x80 up would
    // then be negative and count as below 0x20.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

}

Result<RemoteUrl> RemoteUrl::parse(std::string_view text)
{
    if (!text.starts_with(scheme))
        return not_a_server_location(text);
    auto rest = text.substr(scheme.size());
    auto slash = rest.find('/');
    auto authority = rest.substr(0, slash);
    auto path_part = slash == std::string_view::npos ? std::string_view { } : rest.substr(slash);

    if (has_control_character(authority))
        return not_a_server_location(text);
    RemoteUrl url;
    auto host_part = authority;
    // The last "@" counts, so a user may hold one: "a@b@h" is user "a@b" on host "h". With nothing
    // before the "@" the user stays absent, and server writes no "@" back.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        if (at > 0)
            url.user = std::string(authority.substr(0, at));
        host_part = authority.substr(at + 1);
    }
    auto host_and_port = read_host_and_port(host_part);
    if (!host_and_port || host_and_port->host.empty())
        return not_a_server_location(text);
    url.host = std::move(host_and_port->host);
    url.port = host_and_port->port;
    url.path = normalize(path_part);
    return url;
}

std::string RemoteUrl::server() const
{
    std::string text(scheme);
    if (user)
        text += *user + "@";
    // The brackets keep the host's own colons apart from the port's: host "::1" with port 22 gives
    // "[::1]:22", which parse reads back as the same two values.
    if (host.find(':') != std::string::npos)
        text += "[" + host + "]";
    else
        text += host;
    if (port) {
        // Two appends: g++ 12 at -O3 warns falsely (-Wrestrict) about ":" + string.
        text += ':';
        text += std::to_string(*port);
    }
    return text;
}

std::string RemoteUrl::location() const
{
    return server() + path;
}

RemoteUrl RemoteUrl::with_path(std::string_view new_path) const
{
    RemoteUrl url = *this;
    url.path = normalize(new_path);
    return url;
}

std::string RemoteUrl::join(std::string_view name) const
{
    std::string candidate = path.empty() || path == "/" ? "/" : path + "/";
    candidate += name;
    return with_path(candidate).location();
}

std::optional<std::string> RemoteUrl::parent() const
{
    if (path.empty() || path == "/")
        return std::nullopt;
    // A normalised path starts with "/", so a slash is found. At position 0 the item is directly
    // below the top: "/a" gives "/", not an empty path, and "/a/b" gives "/a".
    auto slash = path.rfind('/');
    auto parent_path = slash == 0 ? std::string_view("/") : std::string_view(path).substr(0, slash);
    return with_path(parent_path).location();
}

std::vector<Segment> RemoteUrl::segments() const
{
    std::vector<Segment> segments;
    segments.push_back({ host, with_path("/").location() });
    std::string prefix = server();
    std::string_view rest = path;
    while (!rest.empty()) {
        rest.remove_prefix(1); // The "/" before each name.
        auto end = rest.find('/');
        auto name = rest.substr(0, end);
        // The path "/" has no name after its slash, so the host's segment stays the only one.
        if (name.empty())
            break;
        prefix += "/";
        prefix += name;
        segments.push_back({ std::string(name), prefix });
        rest = end == std::string_view::npos ? std::string_view { } : rest.substr(end);
    }
    return segments;
}

std::string normalize(std::string_view path)
{
    // Kept apart from "/", so the server alone and its top folder are different locations and
    // compare unequal.
    if (path.empty())
        return { };
    auto names = lexical_parts(path);
    if (names.empty())
        return "/";
    std::string result;
    for (auto name : names) {
        result += "/";
        result += name;
    }
    return result;
}

}

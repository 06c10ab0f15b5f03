/*
 * Compares, splits and joins location texts and server paths without sending a request or keeping
 * state. The functions on locations let RemoteUrl do the parsing and differ in what a text that
 * does not parse gives: an error, nothing, an empty list or a plain text join. Those on server
 * paths work on the bare string.
 */
#include "core/remote/sftp/sftp_locations.h"

#include <string>

namespace korvel::remote::sftp {

namespace {

// Takes off the whole run, so "/srv//" gives "/srv" and "/" gives "", which keeps a join from
// producing "//name".
std::string_view without_trailing_slashes(std::string_view text)
{
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return text;
}

// Bytes outside A to Z pass unchanged, so the bytes of a multi-byte UTF-8 character must match
// exactly.
char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}

Result<RemoteUrl> check_on_server(RemoteUrl const& root, std::string_view location)
{
    auto parsed = RemoteUrl::parse(location);
    // The parser's own error goes back, so bad text is not reported as another server.
    if (!parsed)
        return parsed;
    if (parsed.value().host != root.host || parsed.value().port != root.port)
        return Error::other("“" + std::string(location) + "” is on another server");
    return parsed;
}

std::optional<std::string> location_parent(std::string_view location)
{
    auto parsed = RemoteUrl::parse(location);
    if (!parsed)
        return std::nullopt;
    return parsed.value().parent();
}

std::vector<Segment> location_segments(std::string_view location)
{
    auto parsed = RemoteUrl::parse(location);
    if (!parsed)
        return { };
    return parsed.value().segments();
}

std::string location_join(std::string_view base, std::string_view name)
{
    auto parsed = RemoteUrl::parse(base);
    if (parsed)
        return parsed.value().join(name);
    return std::string(without_trailing_slashes(base)) + "/" + std::string(name);
}

std::string child_server_path(std::string_view path, std::string_view name)
{
    return std::string(without_trailing_slashes(path)) + "/" + std::string(name);
}

bool is_top_folder(std::string_view server_path)
{
    return server_path.empty() || server_path == "/";
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    }
    return true;
}

}

/*
 * Reads a share address into its parts from the text alone, before anything is mounted. The scheme
 * is cut off and checked first, then the user part, the port and the host, and last the path. The
 * path is split at "/" before its pieces are decoded, so an escape cannot create a new folder
 * level. The first failed check ends the reading with an error, and a half-filled address is never
 * returned.
 */
#include "app/native/mount_address.h"

#include "core/remote/registry.h"
#include "core/util/percent.h"
#include "core/util/utf8.h"

#include <charconv>
#include <optional>

namespace korvel::native {

namespace {

Error not_a_server_address(std::string_view url)
{
    return Error::other("\u201C" + lossy_utf8(url) + "\u201D is not a server address");
}

// Takes decimal digits with one optional leading "+", up to 65535: "+445" passes, while "", "4a5"
// and "65536" fail. So an address ending in a bare ":" after its host is refused too.
bool valid_port(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    unsigned long value = 0;
    // A run of digits too long for the type comes back as a failure here, not as a wrapped small
    // number.
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    return failure == std::errc() && end == text.data() + text.size() && value <= 65535;
}

}

std::string percent_decode(std::string_view piece)
{
    return lossy_utf8(percent_decode_bytes(piece));
}

Result<MountAddress> read_mount_address(std::string_view url)
{
    auto separator = url.find("://");
    if (separator == std::string_view::npos)
        return not_a_server_address(url);
    MountAddress address;
    for (char c : url.substr(0, separator))
        address.scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (address.scheme != "smb" && address.scheme != "afp" && address.scheme != "http"
        && address.scheme != "https")
        return Error::other("Korvel can\u2019t connect to \u201C" + lossy_utf8(address.scheme)
            + "\u201D servers.");

    auto after = url.substr(separator + 3);
    auto slash = after.find('/');
    auto authority = after.substr(0, slash);
    auto path = slash == std::string_view::npos ? std::string_view() : after.substr(slash + 1);
    // The last "@" ends the user part, so "a@b@nas" gives the host "nas".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        // A password never reaches the mount tool, also not one whose ":" is escaped.
        if (percent_decode_bytes(authority.substr(0, at)).find(':') != std::string::npos)
            return Error::other(remote::password_in_location_text);
        authority.remove_prefix(at + 1);
    }

    std::string_view host;
    std::optional<std::string_view> port;
    // Brackets are looked at before colons because an IPv6 host holds colons itself: "[::1]:445"
    // gives host "::1" and port "445".
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return not_a_server_address(url);
        host = authority.substr(1, close - 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':')
            port = authority.substr(close + 2);
    } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    } else {
        host = authority;
    }
    if (port && !valid_port(*port))
        return not_a_server_address(url);
    if (host.empty())
        return not_a_server_address(url);
    address.host = lossy_utf8(host);

    while (path.ends_with('/'))
        path.remove_suffix(1);
    bool first = true;
    while (!path.empty()) {
        auto cut = path.find('/');
        auto piece = path.substr(0, cut);
        path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
        if (piece.empty())
            continue;
        // The checks run on the decoded bytes, so "%2e%2e" and "a%2Fb" are refused like their
        // plain forms.
        auto bytes = percent_decode_bytes(piece);
        if (bytes == ".." || bytes.find('\0') != std::string::npos
            || bytes.find('/') != std::string::npos)
            return not_a_server_address(url);
        auto text = lossy_utf8(bytes);
        // The path "media/films//2020" gives the share "media" and the rest "films" and "2020";
        // the empty piece was skipped above.
        if (first)
            address.share = std::move(text);
        else
            address.rest.push_back(std::move(text));
        first = false;
    }
    return address;
}

}

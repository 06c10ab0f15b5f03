/*
 * Decides whether a request may be served, and does the parsing of targets and cookies that this
 * rests on. The token made here reaches the page in the address and comes back in the query or the
 * cookie, where carries_token looks for it. The Host check has to come before the Origin check,
 * which compares against that Host. A value that is missing and one that is badly encoded both
 * come back as nothing, so callers cannot tell them apart.
 */
#include "shell/hosts/serve/security.h"

#include <sodium.h>

#include <array>
#include <cstdlib>

namespace korvel::shell::serve {

namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// sodium_memcmp takes one length for both sides, so the sizes must match first. The early return
// tells only the length, which is the same for every token.
bool equal_in_constant_time(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}

std::string make_token()
{
    // A result of 1 means the library was already initialised, so only a negative one is a
    // failure; without random bytes there can be no token.
    if (sodium_init() < 0)
        std::abort();
    std::array<unsigned char, 32> bytes {};
    randombytes_buf(bytes.data(), bytes.size());
    // The URL-safe alphabet lets the token stand unescaped in a query, where "+" would be decoded
    // to a space. The encoded length counts the closing NUL: 44 for 32 bytes, cut to 43 characters
    // below.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}

std::string token_cookie_name(std::uint16_t port)
{
    return "korvel_token_" + std::to_string(port);
}

std::optional<std::string> percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
            continue;
        }
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        // Both digits must be there: "%4" has size 2, so 0 + 2 >= 2 refuses it, while "%41" passes
        // and gives "A".
        if (i + 2 >= text.size())
            return std::nullopt;
        int high = hex_digit(text[i + 1]);
        int low = hex_digit(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

std::optional<std::string> query_value(std::string_view target, std::string_view name)
{
    auto question = target.find('?');
    if (question == std::string_view::npos)
        return std::nullopt;
    auto query = target.substr(question + 1);
    if (auto hash = query.find('#'); hash != std::string_view::npos)
        query = query.substr(0, hash);
    while (!query.empty()) {
        auto amp = query.find('&');
        // Without a further "&", `amp` is npos and substr takes all that is left, so the last pair
        // needs no case of its own.
        auto pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view {} : query.substr(amp + 1);
        auto equals = pair.find('=');
        auto key = pair.substr(0, equals);
        // Names are compared undecoded, and the first match wins: "a=1&a=2" gives "1".
        if (key != name)
            continue;
        // A name without "=" is present but empty, which differs from the nothing returned for an
        // absent name.
        return percent_decode(equals == std::string_view::npos ? std::string_view {} : pair.substr(equals + 1));
    }
    return std::nullopt;
}

std::optional<std::string> target_path(std::string_view target)
{
    // The cut comes before decoding, so an encoded "%3F" stays in the path as "?" instead of
    // starting a query.
    auto end = target.find_first_of("?#");
    auto path = target.substr(0, end);
    // "+" is a plain character in a path.
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            out.push_back(path[i]);
            continue;
        }
        if (i + 2 >= path.size())
            return std::nullopt;
        int high = hex_digit(path[i + 1]);
        int low = hex_digit(path[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

std::optional<std::string> cookie_value(std::string_view header, std::string_view name)
{
    while (!header.empty()) {
        auto semicolon = header.find(';');
        auto pair = header.substr(0, semicolon);
        header = semicolon == std::string_view::npos ? std::string_view {} : header.substr(semicolon + 1);
        // Browsers separate cookies with "; ", so each pair after the first starts with a space.
        while (!pair.empty() && pair.front() == ' ')
            pair.remove_prefix(1);
        auto equals = pair.find('=');
        if (equals == std::string_view::npos || pair.substr(0, equals) != name)
            continue;
        // Returned as it stands, without percent-decoding; the token's alphabet needs none.
        return std::string(pair.substr(equals + 1));
    }
    return std::nullopt;
}

bool carries_token(std::string_view target, std::string_view cookie_header, std::string_view token, std::uint16_t port)
{
    // A token in the query settles the matter: when it is wrong, the request is refused even if
    // the cookie holds the right one.
    if (auto given = query_value(target, "token"))
        return equal_in_constant_time(*given, token);
    if (auto given = cookie_value(cookie_header, token_cookie_name(port)))
        return equal_in_constant_time(*given, token);
    return false;
}

bool host_allowed(std::string_view host, std::uint16_t port)
{
    // The port is always required, so a bare "localhost" fails.
    std::string suffix = ":";
    suffix += std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

bool origin_allowed(std::string_view origin, std::string_view host)
{
    // `host` already includes the port, so a page on another port of the same machine does not
    // match.
    return origin == "http://" + std::string(host);
}

bool fetch_site_allowed(std::optional<std::string_view> fetch_site)
{
    // Only an absent header passes unread; one that is present but empty is refused.
    return !fetch_site || *fetch_site == "same-origin" || *fetch_site == "none";
}

bool bridge_window_allowed(std::string_view label)
{
    return label == "main" || label == "settings";
}

}

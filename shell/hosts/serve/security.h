#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::shell::serve {

// A fresh random token of 32 bytes in unpadded base64url.
std::string make_token();

// The cookie that carries the token after the first page load. The port is part of the name because
// cookies do not tell ports apart.
std::string token_cookie_name(std::uint16_t port);

// The value of `name` in a request target's query ("/x?a=1&b=2"), percent-decoded.
std::optional<std::string> query_value(std::string_view target, std::string_view name);
// The target's path without its query, percent-decoded; nothing when the encoding is broken.
std::optional<std::string> target_path(std::string_view target);
std::optional<std::string> percent_decode(std::string_view text);
// The value of the cookie `name` in a Cookie header.
std::optional<std::string> cookie_value(std::string_view header, std::string_view name);

// The token from the query first, then from the cookie; compared in constant time.
bool carries_token(std::string_view target, std::string_view cookie_header, std::string_view token, std::uint16_t port);
// Host must be 127.0.0.1:PORT or localhost:PORT, exactly.
bool host_allowed(std::string_view host, std::uint16_t port);
// A WebSocket's Origin must be the page's own: http:// and the (already checked) Host.
bool origin_allowed(std::string_view origin, std::string_view host);
// A request's Sec-Fetch-Site passes when it is absent (not a browser), "same-origin" or "none" (the
// user opened the address). Pages of other origins, other ports of 127.0.0.1 among them, are
// refused: the token cookie is sent to every port of the same site.
bool fetch_site_allowed(std::optional<std::string_view> fetch_site);
// The windows whose pages get a bridge: those the program opens, "main" and "settings".
bool bridge_window_allowed(std::string_view label);

}

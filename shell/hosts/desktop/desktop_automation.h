#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

namespace korvel::shell {

// WebKit opens an inspector server on the address in these variables. Without automation both are
// cleared, so the window opens no port; with it only a loopback address in
// WEBKIT_INSPECTOR_SERVER is kept. Answers why automation cannot start, if it cannot.
// Call before the first web context exists.
std::optional<std::string> prepare_inspector_server(bool automation);

// True for "127.0.0.1:PORT", "localhost:PORT" or "[::1]:PORT" with a port from 1 to 65535.
bool is_loopback_address(std::string const& address);

// Lets WebKitWebDriver drive the windows of `context`: every automation session that starts is
// answered with the view that `main_view` gives (null once the main window is gone).
void allow_automation(WebKitWebContext* context, std::string name, std::string version,
    std::function<WebKitWebView*()> main_view);

}

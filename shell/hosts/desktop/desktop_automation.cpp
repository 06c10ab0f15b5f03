/*
 * Settles through environment variables whether WebKit may open an inspector server, and answers
 * automation sessions with the program's name, version and main view. prepare_inspector_server
 * changes the process environment, so it comes before WebKit is used; allow_automation then ties
 * one heap-held record to the context, and both signal handlers read it.
 */
#include "shell/hosts/desktop/desktop_automation.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace korvel::shell {

namespace {

char const inspector_variable[] = "WEBKIT_INSPECTOR_SERVER";
char const http_inspector_variable[] = "WEBKIT_INSPECTOR_HTTP_SERVER";

struct Automation {
    std::string name;
    std::string version;
    std::function<WebKitWebView*()> main_view;
};

// The version as WebKit wants it: three whole numbers.
void version_parts(std::string_view text, guint64 (&parts)[3])
{
    // "1.4.2-beta" gives 1, 4, 2: each number ends at its first non-digit and the next starts
    // after the following dot. "2.7" gives 2, 7, 0, because a part with no digits counts as 0.
    for (auto& part : parts) {
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), part);
        if (error != std::errc())
            part = 0;
        auto dot = text.find('.', static_cast<std::size_t>(end - text.data()));
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data)
{
    return static_cast<Automation*>(data)->main_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    auto const& automation = *static_cast<Automation*>(data);
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, automation.name.c_str());
    guint64 parts[3] {};
    version_parts(automation.version, parts);
    webkit_application_info_set_version(info, parts[0], parts[1], parts[2]);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The record still belongs to the connection on the context, so this one gets no function to
    // free it.
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}

bool is_loopback_address(std::string const& address)
{
    std::string_view text = address;
    // Splitting at the last colon keeps those of an IPv6 host together: "[::1]:9222" gives "[::1]"
    // and "9222".
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    auto host = text.substr(0, colon);
    auto port_text = text.substr(colon + 1);
    unsigned port = 0;
    auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // The number must fill the whole text: "80x" stops early and is refused, as are an empty port,
    // 0 and 70000.
    if (error != std::errc() || end != port_text.data() + port_text.size() || port == 0 || port > 65535)
        return false;
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

std::optional<std::string> prepare_inspector_server(bool automation)
{
    g_unsetenv(http_inspector_variable);
    if (!automation) {
        g_unsetenv(inspector_variable);
        return std::nullopt;
    }
    char const* address = std::getenv(inspector_variable);
    if (!address || !*address)
        return std::string("--automation needs ") + inspector_variable + ", which WebKitWebDriver sets";
    if (!is_loopback_address(address)) {
        // Cleared as well as reported, so the refused address does not stay in the environment.
        g_unsetenv(inspector_variable);
        return std::string(inspector_variable) + " must be a loopback address such as 127.0.0.1:PORT";
    }
    return std::nullopt;
}

void allow_automation(WebKitWebContext* context, std::string name, std::string version,
    std::function<WebKitWebView*()> main_view)
{
    webkit_web_context_set_automation_allowed(context, TRUE);
    auto* automation = new Automation { std::move(name), std::move(version), std::move(main_view) };
    // The record is deleted when this handler is disconnected, at the latest when the context is
    // finalized.
    g_signal_connect_data(context, "automation-started", G_CALLBACK(on_automation_started), automation,
        [](gpointer data, GClosure*) { delete static_cast<Automation*>(data); }, GConnectFlags(0));
}

}

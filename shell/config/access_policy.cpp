/*
 * Builds the fixed list of shell commands that the program's pages may call. The table names
 * commands by service; program_access_list joins service and command into one key and files a copy
 * of the grant from both_windows_grant under it. A second pass adds the same grant again for the
 * keys in doubly_granted. If a window pattern does not compile, the result is nothing, before any
 * key is added.
 */
#include "shell/config/access_policy.h"

#include <initializer_list>
#include <string_view>

namespace korvel::shell {

namespace {

// An initializer_list does not own its elements. The arrays behind the lists live as long as the
// static table because its entries are brace-initialised in place; a constructor taking the list
// would end that.
struct ServiceGrants {
    std::string_view service;
    std::initializer_list<std::string_view> commands;
};

// The default sets of the core services, plus window close and start_dragging, dialog message and
// open, process restart, and the updater's set. "shell_version" asks for the shell's own version.
ServiceGrants const granted[] = {
    { "app",
        { "bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
            "version", "shell_version" } },
    { "dialog", { "message", "open" } },
    { "event", { "emit", "emit_to", "listen", "unlisten" } },
    { "image", { "from_bytes", "from_path", "new", "rgba", "size" } },
    { "menu",
        { "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
            "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
            "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
            "set_text", "text" } },
    { "path",
        { "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
            "resolve_external_bin" } },
    { "process", { "restart" } },
    { "resources", { "close" } },
    { "tray",
        { "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_templated",
            "set_icon_with_as_template", "set_menu", "set_native_icon", "set_show_menu_on_left_click",
            "set_show_menu_on_right_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible",
            "show_menu" } },
    { "updater", { "check", "download", "download_and_install", "install" } },
    { "webview", { "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size" } },
    { "window",
        { "activity_name", "available_monitors", "close", "current_monitor", "cursor_position", "get_all_windows",
            "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
            "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
            "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
            "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "start_dragging", "theme",
            "title" } },
};

// These two come from two permission sets each, so they carry two identical grants.
std::string_view const doubly_granted[] = { "plugin:dialog|message", "plugin:window|internal_toggle_maximize" };

// Neither pattern has a wildcard, so each admits exactly its own label: "main" matches, "main2"
// does not. A window under another label gets no command until its pattern joins the list here.
std::optional<CommandGrant> both_windows_grant()
{
    auto main = GlobPattern::compile("main");
    auto settings = GlobPattern::compile("settings");
    if (!main || !settings)
        return std::nullopt;
    return CommandGrant { GrantContext { Origin::Kind::Local, std::nullopt }, { *main, *settings }, {}, std::nullopt };
}

}

std::optional<AccessList> program_access_list()
{
    auto grant = both_windows_grant();
    if (!grant)
        return std::nullopt;
    AccessList list;
    for (auto const& service : granted) {
        for (auto command : service.commands) {
            // For "dialog" and "message" this is the prefix followed by dialog|message. The keys
            // in doubly_granted are written out whole and must keep the same form.
            auto key = std::string(plugin_prefix) + std::string(service.service) + "|" + std::string(command);
            list.allowed[key].push_back(*grant);
        }
    }
    // Both keys are in the table already, so this makes their second grant. Taking a command out
    // of the table alone would leave it allowed here, since operator[] creates a missing entry.
    for (auto key : doubly_granted)
        list.allowed[std::string(key)].push_back(*grant);
    return list;
}

}

/*
 * Opens the settings window, or brings forward the one already open, on a tab if one is asked for.
 * An open window learns of the tab through an event, a new one from the fragment of its page
 * address.
 */
#include "app/commands/settings.h"

#include "app/setup/window_events.h"

namespace korvel {

bool is_usable_settings_tab(std::string const& tab)
{
    if (tab.empty())
        return false;
    for (char c : tab) {
        // Only ASCII letters pass, because the tab is put into the page address without escaping;
        // `view-2` fails at the hyphen.
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

std::optional<CommandError> open_settings_window(shell::AppHandle& app, std::optional<std::string> tab)
{
    // An unusable tab is dropped, not refused: the window still opens.
    if (tab && !is_usable_settings_tab(*tab))
        tab.reset();
    if (auto open = settings_window(app)) {
        if (tab)
            (void)app.emit("settings-tab", *tab);
        (void)app.unminimize_window(*open);
        if (auto error = app.focus_window(*open))
            return command_error_from_shell(*error);
        return std::nullopt;
    }
    shell::WindowOptions options;
    options.label = settings_window_label;
    options.page = tab ? "index.html#settings/" + *tab : "index.html";
    options.title = "Settings";
    options.width = settings_window_width;
    options.height = settings_window_height;
    if (auto error = app.create_window(options))
        return command_error_from_shell(*error);
    return std::nullopt;
}

}

namespace korvel::commands {

CommandTask open_settings(CommandContext context, ArgReader args)
{
    auto tab = args.optional_text("tab");
    if (!args.ok())
        co_return args.refusal();
    auto failed = open_settings_window(context.app, std::move(tab));
    if (failed)
        co_return std::move(*failed);
    co_return nullptr;
}

}

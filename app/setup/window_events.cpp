/*
 * Ties the settings window to the main one: once the main window is destroyed, the settings window
 * is looked up by its label and closed if present.
 */
#include "app/setup/window_events.h"

namespace korvel {

std::optional<std::string> settings_window(shell::AppHandle const& app)
{
    if (!app.has_window(settings_window_label))
        return std::nullopt;
    return std::string(settings_window_label);
}

void on_window_event(shell::AppHandle& app, std::string const& window, shell::WindowEvent event)
{
    if (window != main_window_label || event != shell::WindowEvent::Destroyed)
        return;
    auto settings = settings_window(app);
    if (!settings)
        return;
    (void)app.close_window(*settings);
}

}

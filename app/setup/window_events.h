#pragma once

#include "shell/bridge/request.h"

#include <optional>
#include <string>

namespace korvel {

inline constexpr char const* main_window_label = "main";
inline constexpr char const* settings_window_label = "settings";

// The label of the open settings window, or nothing. Changes nothing.
std::optional<std::string> settings_window(shell::AppHandle const& app);

// Closing the main window closes the settings window too (a failure is ignored); every other event
// of every window is left alone.
void on_window_event(shell::AppHandle& app, std::string const& window, shell::WindowEvent event);

}

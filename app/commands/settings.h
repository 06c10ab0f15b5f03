#pragma once

#include "app/commands/command.h"

#include <optional>
#include <string>

// The settings window.
namespace korvel {

inline constexpr int settings_window_width = 720;
inline constexpr int settings_window_height = 560;

// A tab is usable when it is one or more ASCII letters; anything else counts as no tab.
bool is_usable_settings_tab(std::string const& tab);

// Brings the open settings window forward (switching its tab with "settings-tab" first), or opens
// it on "index.html#settings/TAB" (or "index.html"). A failed focus or creation answers code
// "other" with the shell's text; a failed event or un-minimize is ignored.
std::optional<CommandError> open_settings_window(shell::AppHandle& app, std::optional<std::string> tab);

}

namespace korvel::commands {

CommandTask open_settings(CommandContext context, ArgReader args);

}

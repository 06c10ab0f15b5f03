#pragma once

#include <optional>
#include <string>

namespace korvel::shell {

struct WindowOptions {
    std::string label;
    std::string page; // "index.html", "index.html#settings/general"
    std::string title;
    int width { 800 };
    int height { 600 };
};

// A failed window operation carries the shell's own text.
using WindowError = std::optional<std::string>;

// What happens to a window, as the window-event hook hears it.
enum class WindowEvent { Created, Resized, Moved, CloseRequested, Destroyed, Focused, ScaleFactorChanged, DragDrop,
    ThemeChanged };

}

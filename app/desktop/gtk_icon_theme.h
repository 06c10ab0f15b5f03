#pragma once

#include <functional>
#include <string>

namespace korvel {

// The icon theme GTK draws the desktop's windows with, as GTK has it from the desktop (XSETTINGS,
// its settings files, or the desktop's setting on Wayland), kept current as it changes. Made on
// the GTK thread; the answer may be called on any thread.
std::function<std::string()> gtk_icon_theme_name();

}

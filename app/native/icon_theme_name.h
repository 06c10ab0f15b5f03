#pragma once

#include <string>

namespace korvel::native {

// The icon theme the desktop has chosen, read where GTK's settings come from when there is no
// display to ask: the desktop's own setting (org.gnome.desktop.interface icon-theme) when the
// desktop set it, else GTK's settings.ini files (the user's first), else that setting's default,
// else GTK's default, "Adwaita". Desktops that tell only their running programs (through
// XSETTINGS) are not seen here; the desktop window asks GTK instead.
std::string desktop_icon_theme_name();

}

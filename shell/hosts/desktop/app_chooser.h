#pragma once

#include "shell/bridge/request.h"

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace korvel::shell {

// The desktop's own chooser of applications for `item`, by name and icon: those for its type
// first, then every other installed one. `done` gets the chosen application's .desktop file, or
// null when the user cancels or picks one that has no such file.
void show_app_chooser(GtkWindow* parent, std::string const& title, std::string const& item, std::function<void(Json)> done);

}

#pragma once

#include "shell/bridge/request.h"
#include "shell/config/app_context.h"
#include "shell/hosts/blocking_work.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

namespace korvel::shell {

// The web context of every window: the "korvel" scheme serves the built-in pages with the security
// policy, the "asset" scheme any readable local file with a sandbox policy; page storage lives in
// $XDG_DATA_HOME/dev.korvel.files; local files are opened and read through `work`. `context`
// outlives the web context. Transfer full.
WebKitWebContext* make_web_context(AppContext const& context, std::shared_ptr<BlockingWork> work);

// Where page storage lives: $XDG_DATA_HOME/IDENTIFIER, else ~/.local/share/IDENTIFIER.
std::string page_data_folder(std::string const& identifier);

// A message dialog for `parent`; `done` gets true for OK and false otherwise.
void show_message_dialog(GtkWindow* parent, Json const& options, std::function<void(Json)> done);
// A file chooser for `parent`; `done` gets the chosen path (a list when `multiple`) or null. With
// "openWith" naming an item it is the chooser of an application for that item instead.
void show_file_dialog(GtkWindow* parent, Json const& options, std::function<void(Json)> done);

}

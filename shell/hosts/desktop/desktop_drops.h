#pragma once

#include "shell/bridge/request.h"

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace korvel::shell {

// Files dragged onto a window from other applications reach its page as these events: enter
// {"paths", "position"}, over {"position"}, drop {"paths", "position"} and leave (null). A
// position is {"x", "y"} in physical pixels from the page's top left corner.
inline constexpr char drag_enter_event[] = "korvel://drag-enter";
inline constexpr char drag_over_event[] = "korvel://drag-over";
inline constexpr char drag_drop_event[] = "korvel://drag-drop";
inline constexpr char drag_leave_event[] = "korvel://drag-leave";

// The local paths of a URI list, in order: "file:" URIs on this machine only (no host, or
// "localhost"); anything else is left out.
std::vector<std::string> paths_from_uris(char const* const* uris);

// A widget position in logical pixels as the page's physical-pixel position.
Json drag_position(double x, double y, int scale_factor);

// Gets every event above with its payload.
using DropSink = std::function<void(char const* event, Json payload)>;

// Takes the drags of other applications that carry a URI list on `view` and tells `sink` about
// them; drags that start inside the program, and drags without files, stay with the web view.
// Lives as long as the view.
void accept_file_drops(GtkWidget* view, DropSink sink);

}

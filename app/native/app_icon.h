#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

namespace korvel::native {

// The icon as PNG bytes of `size` × `size` pixels, or nothing when it cannot be found or drawn.
// A themed icon is looked up in the hicolor theme and the pixmaps folders of the data folders.
std::optional<std::string> render_app_icon(GIcon* icon, int size);

}

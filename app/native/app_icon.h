#pragma once

#include "app/native/icon_theme.h"

#include <gio/gio.h>

#include <optional>
#include <string>

namespace korvel::native {

// The icon as PNG bytes of `size` × `size` pixels, or nothing when it cannot be found or drawn.
// A themed icon's names are looked up in `themes`.
std::optional<std::string> render_app_icon(GIcon* icon, int size, IconThemes& themes);

}

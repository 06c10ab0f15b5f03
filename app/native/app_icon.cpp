/*
 * Turns a GIO icon into PNG bytes by finding an image file for it and drawing that file at the
 * wanted size.
 */
#include "app/native/app_icon.h"

#include "app/native/glib_ptr.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <vector>

namespace korvel::native {

namespace {

std::optional<std::string> png_of(GdkPixbuf* pixbuf)
{
    gchar* buffer = nullptr;
    gsize length = 0;
    GErrorOut error;
    if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", error.out(), nullptr))
        return std::nullopt;
    // Frees GLib's buffer on return, after the string has copied `length` bytes; PNG data can hold
    // zero bytes.
    GPtr<gchar> held(buffer);
    return std::string(buffer, length);
}

}

std::optional<std::string> render_app_icon(GIcon* icon, int size, IconThemes& themes)
{
    if (!icon)
        return std::nullopt;
    std::optional<std::string> file;
    if (G_IS_FILE_ICON(icon)) {
        file = take_string(g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon))));
    } else if (G_IS_THEMED_ICON(icon)) {
        std::vector<std::string> names;
        for (char const* const* name = g_themed_icon_get_names(G_THEMED_ICON(icon)); name && *name; ++name)
            names.emplace_back(*name);
        file = themes.find(names, size);
    }
    // Icons of other kinds, and themed names without a match, end here.
    if (!file || file->empty())
        return std::nullopt;
    GErrorOut error;
    // FALSE gives up the aspect ratio: at size 48 a 64×32 image becomes 48×48.
    auto pixbuf = GRefPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file_at_scale(file->c_str(), size, size, FALSE, error.out()));
    if (!pixbuf)
        return std::nullopt;
    return png_of(pixbuf.get());
}

}

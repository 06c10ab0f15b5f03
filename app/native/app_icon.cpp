#include "app/native/app_icon.h"

#include "app/native/glib_ptr.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <vector>

namespace korvel::native {

namespace {

std::vector<std::string> data_dirs()
{
    std::vector<std::string> dirs { g_get_user_data_dir() };
    for (char const* const* dir = g_get_system_data_dirs(); dir && *dir; ++dir)
        dirs.emplace_back(*dir);
    return dirs;
}

std::optional<std::string> find_themed(char const* name)
{
    if (!name || !*name)
        return std::nullopt;
    if (name[0] == '/')
        return ::access(name, R_OK) == 0 ? std::optional<std::string>(name) : std::nullopt;
    static char const* const sizes[] = { "scalable", "48x48", "32x32", "24x24", "22x22", "16x16",
        "64x64", "128x128", "256x256" };
    static char const* const endings[] = { ".svg", ".png" };
    for (auto const& dir : data_dirs()) {
        for (char const* size : sizes) {
            for (char const* ending : endings) {
                auto path = dir + "/icons/hicolor/" + size + "/apps/" + name + ending;
                if (::access(path.c_str(), R_OK) == 0)
                    return path;
            }
        }
    }
    for (auto const& dir : data_dirs()) {
        for (char const* ending : { ".png", ".svg", ".xpm" }) {
            auto path = dir + "/pixmaps/" + name + ending;
            if (::access(path.c_str(), R_OK) == 0)
                return path;
        }
    }
    return std::nullopt;
}

std::optional<std::string> png_of(GdkPixbuf* pixbuf)
{
    gchar* buffer = nullptr;
    gsize length = 0;
    GErrorOut error;
    if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", error.out(), nullptr))
        return std::nullopt;
    GPtr<gchar> held(buffer);
    return std::string(buffer, length);
}

}

std::optional<std::string> render_app_icon(GIcon* icon, int size)
{
    if (!icon)
        return std::nullopt;
    std::optional<std::string> file;
    if (G_IS_FILE_ICON(icon)) {
        file = take_string(g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon))));
    } else if (G_IS_THEMED_ICON(icon)) {
        for (char const* const* name = g_themed_icon_get_names(G_THEMED_ICON(icon)); name && *name && !file; ++name)
            file = find_themed(*name);
    }
    if (!file || file->empty())
        return std::nullopt;
    GErrorOut error;
    auto pixbuf = GRefPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file_at_scale(file->c_str(), size, size, FALSE, error.out()));
    if (!pixbuf)
        return std::nullopt;
    return png_of(pixbuf.get());
}

}

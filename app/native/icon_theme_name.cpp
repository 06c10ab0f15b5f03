/*
 * Settles on one theme name by asking several sources in turn and stopping at the first that gives
 * one. The GSettings value is read once but kept as either a user's choice or a schema default,
 * because the settings.ini files rank between the two.
 */
#include "app/native/icon_theme_name.h"

#include "app/native/glib_ptr.h"

#include <optional>
#include <vector>

namespace korvel::native {

namespace {

constexpr char interface_schema[] = "org.gnome.desktop.interface";
constexpr char theme_key[] = "icon-theme";
constexpr char gtk_default_theme[] = "Adwaita";

// The desktop's setting, or nothing where its schema is not installed (GSettings would abort).
struct DesktopSetting {
    // At most one of the two is filled; both stay empty when the schema, the key or a non-empty
    // value is lacking.
    std::optional<std::string> set_by_desktop;
    std::optional<std::string> default_value;
};

DesktopSetting desktop_setting()
{
    auto* source = g_settings_schema_source_get_default();
    if (!source)
        return { };
    GPtr<GSettingsSchema> schema(g_settings_schema_source_lookup(source, interface_schema, TRUE));
    // The key is checked as well, since GSettings also aborts on reading a key its schema does not
    // have.
    if (!schema || !g_settings_schema_has_key(schema.get(), theme_key))
        return { };
    auto settings = GRefPtr<GSettings>::adopt(g_settings_new_full(schema.get(), nullptr, nullptr));
    DesktopSetting found;
    auto value = take_string(g_settings_get_string(settings.get(), theme_key));
    // The string read above falls back to the default by itself, so only the presence of a user
    // value tells a choice from a default.
    GPtr<GVariant> user(g_settings_get_user_value(settings.get(), theme_key));
    if (value.empty())
        return found;
    if (user)
        found.set_by_desktop = value;
    else
        found.default_value = value;
    return found;
}

// GTK reads every settings.ini and lets the later ones win: the user's, then the system's in the
// order of XDG_CONFIG_DIRS, then /etc's, then its own.
std::optional<std::string> settings_ini_theme()
{
    std::vector<std::string> folders { g_get_user_config_dir() };
    for (char const* const* dir = g_get_system_config_dirs(); dir && *dir; ++dir)
        folders.emplace_back(*dir);
    folders.emplace_back("/etc");
    folders.emplace_back("/usr/share");
    // The folders stand in order of precedence, so the first name found wins. A file that cannot
    // be loaded, or that has no name in it, passes the question on to the next folder.
    for (auto const& folder : folders) {
        GPtr<GKeyFile> file(g_key_file_new());
        auto path = folder + "/gtk-3.0/settings.ini";
        if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, nullptr))
            continue;
        auto name = take_string(g_key_file_get_string(file.get(), "Settings", "gtk-icon-theme-name", nullptr));
        if (!name.empty())
            return name;
    }
    return std::nullopt;
}

}

std::string desktop_icon_theme_name()
{
    auto setting = desktop_setting();
    if (setting.set_by_desktop)
        return *setting.set_by_desktop;
    if (auto name = settings_ini_theme())
        return *name;
    return setting.default_value.value_or(gtk_default_theme);
}

}

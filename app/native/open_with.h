#pragma once

#include "core/error/result.h"

#include <optional>
#include <string>
#include <vector>

namespace korvel::native {

struct OpenWithApp {
    std::string name; // display name
    std::string path; // the .desktop file
    bool is_default { false };
    std::optional<std::string> icon; // a PNG in the icon folder
};

// The applications that open the item: the default first, then the others in natural order of
// their names, one per name. Icons are made once per application file and its change time, from
// the icon theme named `icon_theme` (empty: the one the desktop's settings name).
std::vector<OpenWithApp> open_with_apps_blocking(
    std::string const& path, std::string const& icon_folder, std::string const& icon_theme = { });

// Opens the items with the application of one loadable .desktop file; GIO builds its command
// line from the file's Exec key, never through a shell.
Result<void> open_with_blocking(std::vector<std::string> const& paths, std::string const& app);

// The cache file name for an application file: 16 hexadecimal digits of SipHash-1-3 over the
// path and, when known, its modification time, and ".png".
std::string icon_file_name(std::string const& app_path);

}

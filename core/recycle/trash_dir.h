#pragma once

#include "core/error/result.h"
#include "core/util/fd.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace korvel::recycle {

// One trash folder, opened: its "files" and "info" folders held by descriptor so that nothing
// swapped in meanwhile is followed.
struct TrashDir {
    std::string path;               // The trash folder itself.
    std::optional<std::string> top; // The volume's top folder; none for the home trash.
    Fd files;
    Fd info;
};

// $XDG_DATA_HOME/Trash, else ~/.local/share/Trash; none when neither can be named.
std::optional<std::string> home_trash_path();

// Opens (making it when missing) the home trash.
Result<TrashDir> open_home_trash();

// Opens the trash of the volume whose top folder is `top`: "$top/.Trash/$uid" when "$top/.Trash"
// is a real folder (not a link) with the sticky bit, else "$top/.Trash-$uid" owned by `uid`.
// Fails with Other when neither can be used.
Result<TrashDir> open_volume_trash(std::string_view top, uid_t uid);

// The top folder of the volume that holds `path`'s folder: the highest folder above it on the
// same device.
Result<std::string> volume_top(std::string_view folder);

// True when `folder` is the home trash or a volume trash of `uid` by its name.
bool is_trash_folder(std::string_view folder, uid_t uid);

}

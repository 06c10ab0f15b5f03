#pragma once

#include "core/error/result.h"
#include "core/places/mount_table.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::native {

// The disk's name in messages: the path's last component when it is a plain name, else the path.
std::string disk_name(std::string_view path);

// The user's message for a failed eject, from the tool's output and error text.
std::string eject_failure_message(std::string_view name, std::string_view out, std::string_view err);

// The tools that eject what is mounted at `path`, in order, each as its argv. `mount` is the top
// mount there; `gvfs` says that `path` is a share inside GVfs's FUSE folder; `drive` is the
// removable drive of a block device. Empty when nothing can eject it.
std::vector<std::vector<std::string>> eject_commands(places::Mount const* mount, std::string const& path, bool gvfs,
    std::optional<std::string> const& drive);

// Unmounts the volume mounted at `path` the way its kind allows: udisks2 for a block device
// (powering off a removable drive, detaching a loop device), GIO for a GVfs share, fusermount for
// another FUSE mount, umount for a network file system.
Result<void> eject_blocking(std::string const& path);

}

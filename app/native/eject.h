#pragma once

#include "app/native/mount_questions.h"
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

// The tools that eject `top`, the top mount at a volume's path, in order, each as its argv: udisks
// for a block device mounted nowhere else (powering off the removable `drive`, detaching a loop
// device), else fusermount for FUSE and umount of the mount point for the rest. Never empty; the
// first step unmounts.
std::vector<std::vector<std::string>> eject_commands(
    std::vector<places::Mount> const& mounts, places::Mount const& top, std::optional<std::string> const& drive);

// Unmounts the volume mounted at `path` the way its kind allows (above; a GVfs share through
// GIO, whose questions go to `asking`). Success means the mount is gone: a tool that says so
// while the volume stays mounted fails with "It is still mounted.". GVfs's own folder of shares
// is refused.
Result<void> eject_blocking(std::string const& path, MountAsking asking = { });

}

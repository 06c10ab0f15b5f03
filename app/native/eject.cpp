#include "app/native/eject.h"

#include "core/create/create_links.h"
#include "core/util/path.h"
#include "core/util/process.h"
#include "core/util/white_space.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <unistd.h>
#include <vector>

namespace korvel::native {

namespace {

std::string quoted(std::string_view name) { return "\u201C" + std::string(name) + "\u201D"; }

// The whole drive of a partition, when the drive says it is removable.
std::optional<std::string> removable_drive(std::string const& device)
{
    char resolved[PATH_MAX];
    if (!realpath(device.c_str(), resolved))
        return std::nullopt;
    std::string_view dev(resolved);
    if (!dev.starts_with("/dev/"))
        return std::nullopt;
    std::string block = "/sys/class/block/" + std::string(dev.substr(5));
    char sys_path[PATH_MAX];
    if (!realpath(block.c_str(), sys_path))
        return std::nullopt;
    std::string drive_dir = sys_path;
    if (std::ifstream(drive_dir + "/partition").good())
        drive_dir = drive_dir.substr(0, drive_dir.rfind('/'));
    std::ifstream removable(drive_dir + "/removable");
    int flag = 0;
    if (!(removable >> flag) || flag != 1)
        return std::nullopt;
    return "/dev/" + drive_dir.substr(drive_dir.rfind('/') + 1);
}

Result<void> run_eject_tool(std::vector<std::string> const& argv, std::string const& name)
{
    auto ran = run_tool(argv);
    if (ran.is_error())
        return Error::other("Could not run the eject tool: " + ran.error().message());
    auto const& output = ran.value();
    if (output.status != 0 || output.signalled)
        return Error::other(eject_failure_message(name, output.out, output.err));
    return { };
}

bool is_fuse(places::Mount const& mount)
{
    return mount.file_system == "fuse" || mount.file_system.starts_with("fuse.");
}

}

std::string disk_name(std::string_view path)
{
    if (auto name = create::last_name(path); name && path != "/")
        return *name;
    return std::string(path);
}

std::string eject_failure_message(std::string_view name, std::string_view out, std::string_view err)
{
    std::string text = std::string(out) + std::string(err);
    std::string lower = text;
    for (char& c : lower)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    for (char const* word : { "dissent", "busy", "in use", "being used" }) {
        if (lower.find(word) != std::string::npos)
            return "The disk " + quoted(name)
                + " wasn\u2019t ejected because one or more programs may be using it.";
    }
    auto detail = trim_white_space(text);
    if (detail.empty())
        return "The disk " + quoted(name) + " couldn\u2019t be ejected.";
    return "The disk " + quoted(name) + " couldn\u2019t be ejected. " + std::string(detail);
}

std::vector<std::vector<std::string>> eject_commands(places::Mount const* mount, std::string const& path, bool gvfs,
    std::optional<std::string> const& drive)
{
    if (gvfs)
        return { { "gio", "mount", "-u", "--", path } };
    if (!mount)
        return { };
    auto const& device = mount->name;
    if (device.starts_with("/dev/loop"))
        return { { "udisksctl", "unmount", "--no-user-interaction", "--block-device=" + device },
            { "udisksctl", "loop-delete", "--no-user-interaction", "--block-device=" + device } };
    if (device.starts_with("/dev/")) {
        std::vector<std::vector<std::string>> steps {
            { "udisksctl", "unmount", "--no-user-interaction", "--block-device=" + device } };
        if (drive)
            steps.push_back({ "udisksctl", "power-off", "--no-user-interaction", "--block-device=" + *drive });
        return steps;
    }
    if (is_fuse(*mount))
        return { { ::access("/usr/bin/fusermount3", X_OK) == 0 ? "fusermount3" : "fusermount", "-u", "--", path } };
    // NFS, CIFS and the like: only umount knows them, where the user may unmount them.
    return { { "umount", "--", path } };
}

Result<void> eject_blocking(std::string const& path)
{
    auto name = disk_name(path);
    TRY(check_no_nul(path));
    auto mounts = places::read_mounts();
    places::Mount const* top = nullptr;
    bool gvfs = false;
    for (auto const& mount : mounts) {
        if (paths_equal(mount.mount_point, path))
            top = &mount;
        else if (mount.file_system == "fuse.gvfsd-fuse" && path_starts_with(path, mount.mount_point))
            gvfs = true;
    }
    std::optional<std::string> drive;
    if (top && top->name.starts_with("/dev/") && !top->name.starts_with("/dev/loop"))
        drive = removable_drive(top->name);
    auto steps = eject_commands(top, path, gvfs && !top, drive);
    if (steps.empty())
        return Error::other(eject_failure_message(name, "No disk is mounted there.", ""));
    for (auto const& step : steps)
        TRY(run_eject_tool(step, name));
    return { };
}

}

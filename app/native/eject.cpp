#include "app/native/eject.h"

#include "app/native/glib_ptr.h"
#include "app/native/mount_operation.h"
#include "core/create/create_links.h"
#include "core/places/places.h"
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

// A share of GVfs is unmounted through GIO, which finds the share by its folder. The FUSE folder
// that holds the shares is GVfs's own: unmounting it would cut every share of the session off
// from its local folder.
Result<void> eject_gvfs_share(std::string const& path, std::string const& root, std::string const& name, MountAsking asking)
{
    if (paths_equal(path, root))
        return Error::other(eject_failure_message(name, "",
            "This folder holds every network share of the session; eject the shares one by one."));
    if (auto share = places::gvfs_share_folder(path, places::read_mounts()); !share || !paths_equal(*share, path))
        return Error::other(eject_failure_message(name, "No disk is mounted there.", ""));
    GRefPtr<GFile> folder = GRefPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
    GErrorOut error;
    GRefPtr<GMount> mount = GRefPtr<GMount>::adopt(g_file_find_enclosing_mount(folder.get(), nullptr, error.out()));
    if (!mount)
        return Error::other(eject_failure_message(name, "", error.message()));
    auto outcome = run_mount_operation(asking, name,
        [mount](GMountOperation* operation, GAsyncReadyCallback done, gpointer data) {
            g_mount_unmount_with_operation(mount.get(), G_MOUNT_UNMOUNT_NONE, operation, nullptr, done, data);
        },
        [](GObject* source, GAsyncResult* result, GError** failure) {
            return g_mount_unmount_with_operation_finish(G_MOUNT(source), result, failure) != FALSE;
        });
    if (outcome.ok)
        return { };
    if (outcome.is(G_IO_ERROR, G_IO_ERROR_FAILED_HANDLED))
        return Error::cancelled();
    return Error::other(eject_failure_message(name, "", outcome.message));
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

std::vector<std::vector<std::string>> eject_commands(
    std::vector<places::Mount> const& mounts, places::Mount const& top, std::optional<std::string> const& drive)
{
    auto const& device = top.name;
    // udisks unmounts a device, not a mount point: only where the device is mounted here alone
    // may it act on the device. A bind mount of a folder of the system disk shares its device
    // with "/", and udisks would go for the system disk.
    auto mounts_of_device = std::count_if(mounts.begin(), mounts.end(), [&](places::Mount const& mount) {
        return mount.major == top.major && mount.minor == top.minor;
    });
    if (device.starts_with("/dev/") && mounts_of_device == 1) {
        std::vector<std::vector<std::string>> steps {
            { "udisksctl", "unmount", "--no-user-interaction", "--block-device=" + device } };
        if (device.starts_with("/dev/loop"))
            steps.push_back({ "udisksctl", "loop-delete", "--no-user-interaction", "--block-device=" + device });
        else if (drive)
            steps.push_back({ "udisksctl", "power-off", "--no-user-interaction", "--block-device=" + *drive });
        return steps;
    }
    if (is_fuse(top))
        return { { ::access("/usr/bin/fusermount3", X_OK) == 0 ? "fusermount3" : "fusermount", "-u", "--", top.mount_point } };
    // NFS, CIFS, bind mounts and the like: umount of the mount point, where the user may.
    return { { "umount", "--", top.mount_point } };
}

Result<void> eject_blocking(std::string const& path, MountAsking asking)
{
    auto name = disk_name(path);
    TRY(check_no_nul(path));
    auto mounts = places::read_mounts();
    if (auto root = places::gvfs_root_of(path, mounts))
        return eject_gvfs_share(path, *root, name, asking);
    // A mount point mounted over shows the top mount, the last one listed.
    places::Mount const* top = nullptr;
    for (auto const& mount : mounts) {
        if (paths_equal(mount.mount_point, path))
            top = &mount;
    }
    if (!top)
        return Error::other(eject_failure_message(name, "No disk is mounted there.", ""));
    std::optional<std::string> drive;
    if (top->name.starts_with("/dev/") && !top->name.starts_with("/dev/loop"))
        drive = removable_drive(top->name);
    auto id = top->id;
    auto steps = eject_commands(mounts, *top, drive);
    // The unmount first: a drive is powered off only once nothing of it is mounted here.
    TRY(run_eject_tool(steps.front(), name));
    // A tool can answer success and leave the volume mounted (udisks unmounting another mount of
    // the device, say): only the mount's absence is success.
    auto after = places::read_mounts();
    if (std::any_of(after.begin(), after.end(), [&](places::Mount const& mount) { return mount.id == id; }))
        return Error::other(eject_failure_message(name, "", "It is still mounted."));
    for (std::size_t i = 1; i < steps.size(); ++i)
        TRY(run_eject_tool(steps[i], name));
    return { };
}

}

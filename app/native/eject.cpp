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
#include <sstream>
#include <vector>

namespace korvel::native {

namespace {

std::string quoted(std::string_view name) { return "\u201C" + std::string(name) + "\u201D"; }

// Undoes the octal escapes of /proc/self/mountinfo ("\040" for a blank).
std::string unescape_mount_field(std::string_view field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()
            && std::all_of(field.begin() + static_cast<long>(i) + 1, field.begin() + static_cast<long>(i) + 4,
                [](char c) { return c >= '0' && c <= '7'; })) {
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// The block device mounted at `path`, from the last matching line (the visible mount).
std::optional<std::string> device_mounted_at(std::string const& path)
{
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    std::optional<std::string> device;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::vector<std::string> parts;
        for (std::string part; fields >> part;)
            parts.push_back(part);
        auto dash = std::find(parts.begin(), parts.end(), "-");
        if (parts.size() < 5 || dash == parts.end() || std::distance(dash, parts.end()) < 3)
            continue;
        if (paths_equal(unescape_mount_field(parts[4]), path))
            device = unescape_mount_field(*(dash + 2));
    }
    return device;
}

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

Result<void> run_udisks(std::string const& verb, std::string const& device, std::string const& name)
{
    auto ran = run_tool({ "udisksctl", verb, "--no-user-interaction", "--block-device=" + device });
    if (ran.is_error())
        return Error::other("Could not run the eject tool: " + ran.error().message());
    auto const& output = ran.value();
    if (output.status != 0 || output.signalled)
        return Error::other(eject_failure_message(name, output.out, output.err));
    return { };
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

Result<void> eject_blocking(std::string const& path)
{
    auto name = disk_name(path);
    TRY(check_no_nul(path));
    auto device = device_mounted_at(path);
    if (!device || !device->starts_with("/dev/"))
        return Error::other(eject_failure_message(name, "No disk is mounted there.", ""));
    auto drive = removable_drive(*device);
    TRY(run_udisks("unmount", *device, name));
    if (drive)
        TRY(run_udisks("power-off", *drive, name));
    return { };
}

}

#include "core/places/places.h"

#include "core/sort/natural_order.h"
#include "core/util/path.h"
#include "core/util/utf8.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::places {

namespace {

// File systems that are never a place to browse: the kernel's own and the memory ones.
constexpr std::string_view skipped_file_systems[] = {
    "proc", "tmpfs", "devfs", "sysfs", "autofs", "overlay", "devtmpfs", "squashfs", "efivarfs",
    "cgroup", "cgroup2", "pstore", "securityfs", "debugfs", "tracefs", "configfs", "fusectl",
    "mqueue", "hugetlbfs", "bpf", "binfmt_misc", "devpts", "nsfs", "rpc_pipefs", "selinuxfs",
    "fuse.gvfsd-fuse", "fuse.portal", "ramfs",
};

constexpr std::string_view volume_roots[] = { "/media/", "/run/media/", "/mnt/" };

bool is_skipped(std::string const& file_system)
{
    return std::find(std::begin(skipped_file_systems), std::end(skipped_file_systems), file_system)
        != std::end(skipped_file_systems);
}

bool is_under_volume_root(std::string_view path)
{
    return std::any_of(std::begin(volume_roots), std::end(volume_roots), [&](std::string_view root) {
        return path.size() > root.size() && path.substr(0, root.size()) == root;
    });
}

// The last component when it is a plain name, else nothing ("/" and paths ending in "..").
std::optional<std::string> last_name(std::string const& path)
{
    auto components = path_components(path);
    if (components.parts.empty() || components.parts.back() == "..")
        return std::nullopt;
    return std::string(components.parts.back());
}

bool has_parent(std::string const& path)
{
    return !path_components(path).parts.empty();
}

bool is_folder(std::string const& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string config_home(std::string const& home)
{
    char const* value = std::getenv("XDG_CONFIG_HOME");
    if (value && *value == '/')
        return value;
    return home + "/.config";
}

// The folder that ~/.config/user-dirs.dirs names for `key`, or the default name under home.
std::string user_dir(std::string const& home, std::string_view key, std::string_view fallback)
{
    std::ifstream in(config_home(home) + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(std::string(key) + "=\"", 0) != 0 || line.back() != '"')
            continue;
        auto value = line.substr(key.size() + 2, line.size() - key.size() - 3);
        if (value.rfind("$HOME", 0) == 0)
            return home + value.substr(5);
        if (!value.empty() && value.front() == '/')
            return value;
    }
    return home + "/" + std::string(fallback);
}

}

std::optional<std::string> home_folder()
{
    char const* value = std::getenv("HOME");
    if (value && *value)
        return std::string(value);
    std::vector<char> buffer(16384);
    passwd record { };
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &record, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir
        && *found->pw_dir)
        return std::string(found->pw_dir);
    return std::nullopt;
}

std::vector<Favorite> favorites()
{
    std::vector<Favorite> result;
    auto home = home_folder();
    if (!home)
        return result;
    auto home_name = last_name(*home);
    if (is_folder(*home))
        result.push_back({ "home", home_name ? lossy_utf8(*home_name) : "Home", lossy_utf8(*home) });
    struct Candidate {
        char const* id;
        char const* name;
        char const* key;
    };
    Candidate const candidates[] = {
        { "desktop", "Desktop", "XDG_DESKTOP_DIR" }, { "documents", "Documents", "XDG_DOCUMENTS_DIR" },
        { "downloads", "Downloads", "XDG_DOWNLOAD_DIR" }, { "pictures", "Pictures", "XDG_PICTURES_DIR" },
        { "music", "Music", "XDG_MUSIC_DIR" }, { "videos", "Videos", "XDG_VIDEOS_DIR" },
    };
    for (auto const& candidate : candidates) {
        auto path = user_dir(*home, candidate.key, candidate.name);
        // xdg-user-dirs points a folder it turned off at home itself; home is listed already.
        if (paths_equal(path, *home) || !is_folder(path))
            continue;
        result.push_back({ candidate.id, candidate.name, lossy_utf8(path) });
    }
    return result;
}

std::vector<Volume> volumes_from(std::vector<Mount> mounts, bool read_details)
{
    std::vector<Volume> result;
    for (auto& mount : mounts) {
        if (is_skipped(mount.file_system))
            continue;
        auto path = lossy_utf8(mount.mount_point);
        if (path != "/" && !is_under_volume_root(path))
            continue;
        bool seen = std::any_of(result.begin(), result.end(), [&](auto const& kept) { return paths_equal(kept.path, path); });
        if (seen)
            continue;
        if (read_details)
            fill_details(mount);
        Volume volume;
        auto name = lossy_utf8(mount.name);
        if (name.empty() || name.rfind("/dev/", 0) == 0) {
            auto last = last_name(mount.mount_point);
            name = last ? lossy_utf8(*last) : path;
        }
        volume.name = std::move(name);
        volume.path = std::move(path);
        volume.total = mount.total;
        volume.available = mount.available;
        volume.removable = mount.removable;
        volume.ejectable = has_parent(volume.path);
        result.push_back(std::move(volume));
    }
    std::stable_sort(result.begin(), result.end(), [](Volume const& a, Volume const& b) {
        bool a_root = !has_parent(a.path);
        bool b_root = !has_parent(b.path);
        if (a_root != b_root)
            return a_root;
        return natural_cmp(a.name, b.name) < 0;
    });
    return result;
}

std::vector<Volume> volumes()
{
    return volumes_from(read_mounts(), true);
}

std::optional<DiskSpace> space_for(std::string const& path, std::vector<Mount> mounts)
{
    Mount* best = nullptr;
    for (auto& mount : mounts) {
        if (!path_starts_with(path, mount.mount_point))
            continue;
        if (!best || mount.mount_point.size() >= best->mount_point.size())
            best = &mount;
    }
    if (!best)
        return std::nullopt;
    fill_details(*best);
    return DiskSpace { best->total, best->available };
}

std::optional<DiskSpace> space_for(std::string const& path)
{
    return space_for(path, read_mounts());
}

}

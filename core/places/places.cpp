/*
 * Turns a mount list into the volumes to browse, works out the favorite folders, and finds the
 * sizes of volumes or of the mount behind one path. Volumes are filtered, named and sorted first,
 * with the raw mount bytes kept beside the text to show; their sizes are then asked all at once
 * under one deadline and matched back by position. Favorites take two steps: the constructor
 * starts the look-ups, and take waits for them and filters by what they found. GVfs's FUSE mount
 * is handled apart, since each folder in it stands for a share.
 */
#include "core/places/places.h"

#include "core/sort/natural_order.h"
#include "core/util/path.h"
#include "core/util/percent.h"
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
    "fuse.portal", "ramfs",
};

// GVfs shows every share it mounts as a folder of one FUSE mount (/run/user/UID/gvfs).
constexpr std::string_view gvfs_file_system = "fuse.gvfsd-fuse";

// The closing slashes keep a folder such as /mnt2/disk from matching /mnt/.
constexpr std::string_view volume_roots[] = { "/media/", "/run/media/", "/mnt/" };

bool is_skipped(std::string const& file_system)
{
    return std::find(std::begin(skipped_file_systems), std::end(skipped_file_systems), file_system)
        != std::end(skipped_file_systems);
}

// The path must be longer than the root, so something has to follow the slash: /mnt/usb counts,
// /mnt does not.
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

// False for "/", which has no components. The volume list uses this to sort the root first and to
// keep it from being ejectable.
bool has_parent(std::string const& path)
{
    return !path_components(path).parts.empty();
}

std::string config_home(std::string const& home)
{
    char const* value = std::getenv("XDG_CONFIG_HOME");
    // A relative value is ignored, as the XDG base directory specification asks.
    if (value && *value == '/')
        return value;
    return home + "/.config";
}

std::string join(std::string const& folder, std::string_view name)
{
    // Avoids a double slash when the folder is "/" or already ends in one.
    if (!folder.empty() && folder.back() == '/')
        return folder + std::string(name);
    return folder + "/" + std::string(name);
}

// The name of a GVfs share from the folder GVfs gives it, "smb-share:server=nas,share=music" or
// "sftp:host=example.org,user=ann": "music on nas", "ann on example.org", "example.org". A share
// mounted with a user names the user too ("music on ann@nas"): GVfs mounts a share once per user.
std::string gvfs_share_name(std::string_view folder)
{
    auto colon = folder.find(':');
    if (colon == std::string_view::npos)
        return std::string(folder);
    std::string server, share, user;
    auto rest = folder.substr(colon + 1);
    while (!rest.empty()) {
        auto comma = rest.find(',');
        // Without a comma this takes all that is left, and the next line then empties the rest,
        // which ends the loop.
        auto pair = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        auto equals = pair.find('=');
        if (equals == std::string_view::npos)
            continue;
        auto key = pair.substr(0, equals);
        // Decoded only after the split, so an encoded comma or equals sign inside a value does not
        // break it apart.
        auto value = percent_decode_bytes(pair.substr(equals + 1));
        if (key == "server" || key == "host")
            server = value;
        else if (key == "share")
            share = value;
        else if (key == "user")
            user = value;
    }
    // Without a server or host there is nothing to build a name from, so the folder's own name is
    // shown undecoded.
    if (server.empty())
        return std::string(folder);
    if (!share.empty())
        return share + " on " + (user.empty() ? server : user + "@" + server);
    if (!user.empty())
        return user + " on " + server;
    return server;
}

// Where this session's GVfs puts its FUSE folder: $XDG_RUNTIME_DIR/gvfs, else /run/user/UID/gvfs.
std::string own_gvfs_folder()
{
    char const* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/')
        return join(runtime, "gvfs");
    return "/run/user/" + std::to_string(::getuid()) + "/gvfs";
}

// A volume as listed, with the folder it stands for as the mount table or GVfs give it: the bytes
// that its sizes are asked by, where its path may show U+FFFD.
struct Listed {
    Volume volume;
    std::string folder;
    bool share { false };
};

// The shares of the GVfs FUSE folder `root`, by the folders GVfs gave them. Their sizes are left
// to their servers.
void add_gvfs_shares(std::string const& root, std::vector<std::string> const& folders, std::vector<Listed>& result)
{
    auto depth = path_components(root).parts.size();
    for (auto const& folder : folders) {
        auto inside = path_components(folder).parts;
        // Only direct children of the root are shares. Under /run/user/1000/gvfs, which has 4
        // components, a folder needs exactly 5.
        if (!path_starts_with(folder, root) || inside.size() != depth + 1)
            continue;
        Volume volume;
        volume.name = lossy_utf8(gvfs_share_name(inside.back()));
        volume.path = lossy_utf8(folder);
        volume.ejectable = true;
        result.push_back({ std::move(volume), folder, true });
    }
}

// The folder that ~/.config/user-dirs.dirs names for `key`, or the default name under home.
std::string user_dir(std::string const& home, std::string_view key, std::string_view fallback)
{
    std::ifstream in(config_home(home) + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        // The prefix match proves that the line is not empty, which back() needs. Comments and
        // other keys are passed over here.
        if (line.rfind(std::string(key) + "=\"", 0) != 0 || line.back() != '"')
            continue;
        auto value = line.substr(key.size() + 2, line.size() - key.size() - 3);
        if (value.rfind("$HOME", 0) == 0) {
            auto rest = std::string_view(value).substr(5);
            // The slashes go because join adds its own. When nothing is left the folder is home
            // itself, which favorite_candidates then leaves out.
            while (rest.starts_with('/'))
                rest.remove_prefix(1);
            return rest.empty() ? home : join(home, rest);
        }
        // Any other value is passed over and the search goes on, so the first usable line for the
        // key wins and the fallback applies when there is none.
        if (!value.empty() && value.front() == '/')
            return value;
    }
    return join(home, fallback);
}

}

std::optional<std::string> home_folder()
{
    // HOME comes first, so the environment can override the user database. An empty value counts
    // as unset.
    char const* value = std::getenv("HOME");
    if (value && *value)
        return std::string(value);
    std::vector<char> buffer(16384);
    passwd record { };
    passwd* found = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested. The
    // record's strings lie in the buffer, so the folder is copied out before the buffer goes.
    if (::getpwuid_r(::getuid(), &record, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir
        && *found->pw_dir)
        return std::string(found->pw_dir);
    return std::nullopt;
}

namespace {

std::chrono::milliseconds left_until(std::chrono::steady_clock::time_point until)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // A deadline already past gives zero rather than a negative wait.
    return std::max(left, std::chrono::milliseconds(0));
}

// Home and the XDG user folders, by their paths alone.
std::vector<Favorite> favorite_candidates()
{
    std::vector<Favorite> found;
    auto home = home_folder();
    if (!home)
        return found;
    auto home_name = last_name(*home);
    // A home without a plain last name, such as "/", is listed as "Home". The path keeps its raw
    // bytes, since it is still to be looked up.
    found.push_back({ "home", home_name ? lossy_utf8(*home_name) : "Home", *home });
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
        if (!paths_equal(path, *home))
            found.push_back({ candidate.id, candidate.name, std::move(path) });
    }
    return found;
}

}

FavoriteFolders::FavoriteFolders(std::chrono::steady_clock::time_point until)
    : m_candidates(favorite_candidates())
    , m_targets(left_until(until))
{
    // One entry is added per candidate in the same order, because take pairs the two lists by
    // index.
    for (auto const& favorite : m_candidates)
        m_looked.push_back(m_targets.follow(favorite.path));
}

// Moves the favorites out of the candidates, so it is meant to be called once.
std::vector<Favorite> FavoriteFolders::take()
{
    m_targets.wait();
    std::vector<Favorite> result;
    for (std::size_t index = 0; index < m_candidates.size(); ++index) {
        auto const& looked = m_looked[index];
        // A look-up that was still waiting when it was started has its answer fetched by ticket
        // after the wait above; one settled at once is used as it is.
        auto target = looked.is == PathTargets::Target::Is::Waiting ? m_targets.answer(looked.ticket) : looked;
        bool folder = target.metadata && target.metadata->type == FileType::Directory;
        // NotKnown keeps the favorite even without metadata; any other target has to be a
        // directory.
        if (!folder && target.is != PathTargets::Target::Is::NotKnown)
            continue;
        auto& favorite = m_candidates[index];
        // Made valid UTF-8 only now, since replaced bytes would no longer name the folder that was
        // looked up.
        favorite.path = lossy_utf8(favorite.path);
        result.push_back(std::move(favorite));
    }
    return result;
}

namespace {

std::vector<Listed> list_volumes(MountList list)
{
    auto& mounts = list.mounts;
    // A mount point mounted over shows the top mount, the last one listed: it gives the name.
    std::vector<Mount*> visible;
    // Goes from the last mount to the first and inserts at the front, so the survivors keep their
    // listed order. For mounts at A, B and A again, the second A goes in, then B before it, and
    // the first A is covered: the result is B, A.
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
        bool covered = std::any_of(visible.begin(), visible.end(),
            [&](Mount const* top) { return paths_equal(top->mount_point, it->mount_point); });
        if (!covered)
            visible.insert(visible.begin(), &*it);
    }
    std::vector<Listed> result;
    for (auto* top : visible) {
        auto& mount = *top;
        // Tested before the volume roots, because the GVfs folder lies under none of them and
        // would be dropped with its shares.
        if (is_gvfs_mount(mount)) {
            // Every session's GVfs folder is in the mount table; only this session's shares are ours.
            if (list.shares && paths_equal(mount.mount_point, own_gvfs_folder()))
                add_gvfs_shares(mount.mount_point, *list.shares, result);
            continue;
        }
        if (is_skipped(mount.file_system))
            continue;
        auto path = lossy_utf8(mount.mount_point);
        // Stops at one character, so that "/" is not reduced to an empty path.
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        if (path != "/" && !is_under_volume_root(path))
            continue;
        // Left until the filters have passed, so sysfs is read just for mounts that will be
        // listed.
        fill_removable(mount);
        Volume volume;
        auto name = lossy_utf8(mount.name);
        // A device name says little to a user, so /dev/sdb1 mounted at /mnt/usb is shown as "usb",
        // while a source such as server:/share keeps its name. The root has no last component and
        // shows its path.
        if (name.empty() || name.rfind("/dev/", 0) == 0) {
            auto last = last_name(mount.mount_point);
            name = last ? lossy_utf8(*last) : path;
        }
        volume.name = std::move(name);
        volume.path = std::move(path);
        volume.removable = mount.removable;
        volume.ejectable = has_parent(volume.path);
        // The folder keeps the mount table's own bytes, because statvfs needs the real name and
        // not the text to show.
        result.push_back({ std::move(volume), mount.mount_point });
    }
    // The root goes first and the others follow in natural order of their names. The sort is
    // stable, so volumes with equal names stay in mount order.
    std::stable_sort(result.begin(), result.end(), [](Listed const& a, Listed const& b) {
        bool a_root = !has_parent(a.volume.path);
        bool b_root = !has_parent(b.volume.path);
        if (a_root != b_root)
            return a_root;
        return natural_cmp(a.volume.name, b.volume.name) < 0;
    });
    return result;
}

}

// Leaves the sizes unset and so never waits for a disk to answer statvfs.
std::vector<Volume> volumes_from(MountList list)
{
    std::vector<Volume> result;
    for (auto& listed : list_volumes(std::move(list)))
        result.push_back(std::move(listed.volume));
    return result;
}

std::vector<Volume> volumes(MountList list, ShareAsker const& share_space, std::chrono::steady_clock::time_point until)
{
    auto listed = list_volumes(std::move(list));
    std::vector<SpaceAsk> asks;
    for (auto const& each : listed) {
        // A share without an asker still adds an empty ask. Skipping it would shift the later
        // answers onto the wrong volumes.
        if (each.share)
            asks.push_back(share_space ? share_space(each.folder) : SpaceAsk());
        else
            asks.push_back(local_space_ask(each.folder, until));
    }
    auto spaces = ask_spaces(std::move(asks), until);
    std::vector<Volume> result;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        // The answers come back in the order of the asks, one for each listed volume, so one index
        // serves both lists.
        listed[i].volume.total = spaces[i].total;
        listed[i].volume.available = spaces[i].available;
        result.push_back(std::move(listed[i].volume));
    }
    return result;
}

std::optional<DiskSpace> space_for(std::string const& path, std::vector<Mount> const& mounts,
    ShareAsker const& share_space, std::chrono::steady_clock::time_point until)
{
    Mount const* best = nullptr;
    for (auto const& mount : mounts) {
        if (!path_starts_with(path, mount.mount_point))
            continue;
        // The longest mount point holding the path wins. On equal length the later mount replaces
        // the earlier one, which it hides.
        if (!best || mount.mount_point.size() >= best->mount_point.size())
            best = &mount;
    }
    // No result means that no mount holds the path. A mount that gives no sizes, or not in time,
    // returns a DiskSpace with both values unset instead.
    if (!best)
        return std::nullopt;
    SpaceAsk ask;
    if (is_gvfs_mount(*best)) {
        // GVfs's own folder has no sizes of its own; a share's are its server's.
        if (auto share = gvfs_share_folder(path, mounts); share && share_space)
            ask = share_space(*share);
    } else {
        ask = local_space_ask(best->mount_point, until);
    }
    // Even a single ask goes through ask_spaces, so that a frozen mount holds a separate thread
    // and the caller waits no longer than the deadline. One ask gives one answer, so front()
    // exists.
    return ask_spaces({ std::move(ask) }, until).front();
}

bool is_gvfs_mount(Mount const& mount)
{
    return mount.file_system == gvfs_file_system;
}

bool has_own_gvfs_folder(std::vector<Mount> const& mounts)
{
    // Fetched once, outside the lambda, so the environment is not read again for each mount.
    auto own = own_gvfs_folder();
    return std::any_of(mounts.begin(), mounts.end(),
        [&](Mount const& mount) { return is_gvfs_mount(mount) && paths_equal(mount.mount_point, own); });
}

std::optional<std::string> gvfs_root_of(std::string const& path, std::vector<Mount> const& mounts)
{
    for (auto const& mount : mounts) {
        if (is_gvfs_mount(mount) && path_starts_with(path, mount.mount_point))
            return mount.mount_point;
    }
    return std::nullopt;
}

std::optional<std::string> gvfs_share_folder(std::string const& path, std::vector<Mount> const& mounts)
{
    auto root = gvfs_root_of(path, mounts);
    if (!root)
        return std::nullopt;
    auto inside = path_components(path).parts;
    auto depth = path_components(*root).parts.size();
    // The GVfs folder itself lies in no share, so a path needs at least one component more than
    // the root.
    if (inside.size() <= depth)
        return std::nullopt;
    // With a root of depth 4, index 4 is the first component below it. Anything deeper is dropped,
    // so every path inside one share gives the same folder.
    return join(*root, inside[depth]);
}

}

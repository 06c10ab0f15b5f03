#include "app/native/gvfs_shares.h"

#include "app/native/glib_ptr.h"

#include <algorithm>

namespace korvel::native {

namespace {

// The mount tracker of GVfs's main daemon, the list GIO's own GVfs volume monitor is made from.
// Not that monitor: it is one object for the whole process, kept current only on the main
// context that made it, and the desktop host's file chooser uses it on the GTK thread.
constexpr char const* gvfs_daemon = "org.gtk.vfs.Daemon";
constexpr char const* mount_tracker_path = "/org/gtk/vfs/mounttracker";
constexpr char const* mount_tracker = "org.gtk.vfs.MountTracker";
// Each mount: D-Bus id, object path, display name, stable name, content types, icon, symbolic
// icon, file name encoding, user visible, FUSE folder, mount spec, default location.
constexpr char const* mounts_reply_type = "(a(sossssssbay(aya{sv})ay))";
constexpr gsize fuse_folder_field = 9;

std::string byte_string(GVariant* bytes)
{
    gsize length = 0;
    auto const* data = static_cast<char const*>(g_variant_get_fixed_array(bytes, &length, 1));
    std::string text(data ? data : "", data ? length : 0);
    // GVfs sends its byte strings with their terminating NUL.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

}

std::optional<std::vector<std::string>> gvfs_share_folders(std::chrono::steady_clock::time_point until)
{
    GErrorOut bus_error;
    auto bus = GRefPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, bus_error.out()));
    if (!bus)
        return std::vector<std::string>();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    GErrorOut error;
    // Only the mounts GVfs shows the user, as its volume monitor lists them. A daemon that does
    // not run is not started for the question: then there is nothing mounted.
    GPtr<GVariant> reply(g_dbus_connection_call_sync(bus.get(), gvfs_daemon, mount_tracker_path, mount_tracker,
        "ListMounts2", g_variant_new("(b)", TRUE), G_VARIANT_TYPE(mounts_reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
        static_cast<gint>(std::max<std::chrono::milliseconds::rep>(left.count(), 1)), nullptr, error.out()));
    if (!reply) {
        if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
            return std::nullopt;
        return std::vector<std::string>();
    }
    std::vector<std::string> folders;
    GPtr<GVariant> mounts(g_variant_get_child_value(reply.get(), 0));
    for (gsize i = 0, count = g_variant_n_children(mounts.get()); i < count; ++i) {
        GPtr<GVariant> mount(g_variant_get_child_value(mounts.get(), i));
        GPtr<GVariant> fuse_folder(g_variant_get_child_value(mount.get(), fuse_folder_field));
        auto folder = byte_string(fuse_folder.get());
        if (!folder.empty())
            folders.push_back(std::move(folder));
    }
    return folders;
}

places::MountList read_mount_list(std::chrono::steady_clock::time_point until)
{
    places::MountList list { places::read_mounts(), std::vector<std::string>() };
    // Without the FUSE folder no share has a folder to list; nor is the session bus asked then,
    // which where there is none would start a program to look for one.
    if (places::has_own_gvfs_folder(list.mounts))
        list.shares = gvfs_share_folders(until);
    return list;
}

}

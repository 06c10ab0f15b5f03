#include "app/native/mount.h"

#include "app/native/glib_ptr.h"
#include "app/native/mount_address.h"
#include "app/native/mount_operation.h"
#include "core/util/path.h"
#include "core/util/white_space.h"

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace korvel::native {

namespace {

bool gvfs_supports(char const* scheme)
{
    char const* const* schemes = g_vfs_get_supported_uri_schemes(g_vfs_get_default());
    for (; schemes && *schemes; ++schemes) {
        if (std::strcmp(*schemes, scheme) == 0)
            return true;
    }
    return false;
}

// The address as GVfs names it: the text as received, with a web address read as WebDAV.
std::string gvfs_uri(std::string const& url, std::string const& scheme)
{
    auto rest = url.substr(url.find("://"));
    if (scheme == "http")
        return "dav" + rest;
    if (scheme == "https")
        return "davs" + rest;
    return scheme + rest;
}

// The address of the share itself (or the server), without the folders below it.
std::string share_uri(std::string const& uri)
{
    auto start = uri.find("://") + 3;
    auto slash = uri.find('/', start);
    if (slash == std::string::npos)
        return uri + "/";
    auto end = uri.find('/', slash + 1);
    while (end == slash + 1) { // empty pieces before the share's name
        slash = end;
        end = uri.find('/', slash + 1);
    }
    return end == std::string::npos ? uri : uri.substr(0, end);
}

// GVfs's FUSE daemon hears of a new mount a moment after the mount answers: its folder may not be
// there yet. How long it may take to appear before the share counts as having none.
constexpr auto fuse_folder_time = std::chrono::seconds(5);

bool folder_appears(std::string const& path)
{
    auto until = std::chrono::steady_clock::now() + fuse_folder_time;
    while (!is_folder(path)) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}

Result<std::optional<std::string>> mount_url_blocking(std::string const& url, MountAsking asking)
{
    auto address = TRY(read_mount_address(url));
    auto gvfs_scheme = address.scheme == "http" ? "dav" : address.scheme == "https" ? "davs" : address.scheme;
    if (!gvfs_supports(gvfs_scheme.c_str()))
        return Error::other("Korvel can\u2019t connect to \u201C" + address.scheme
            + "\u201D servers here: this system\u2019s GVfs has no support for them.");
    auto uri = gvfs_uri(url, address.scheme);

    GRefPtr<GFile> share = GRefPtr<GFile>::adopt(g_file_new_for_uri(share_uri(uri).c_str()));
    auto outcome = run_mount_operation(asking, address.host,
        [share](GMountOperation* operation, GAsyncReadyCallback done, gpointer data) {
            g_file_mount_enclosing_volume(share.get(), G_MOUNT_MOUNT_NONE, operation, nullptr, done, data);
        },
        [](GObject* source, GAsyncResult* result, GError** error) {
            return g_file_mount_enclosing_volume_finish(G_FILE(source), result, error) != FALSE;
        });
    // A share mounted already is as good as one mounted now.
    if (!outcome.ok && !outcome.is(G_IO_ERROR, G_IO_ERROR_ALREADY_MOUNTED)) {
        // The user cancelled a question (GIO: "failed, handled"), or the question went unanswered.
        if (outcome.is(G_IO_ERROR, G_IO_ERROR_FAILED_HANDLED) || outcome.is(G_IO_ERROR, G_IO_ERROR_CANCELLED))
            return Error::cancelled();
        auto reason = std::string(trim_white_space(outcome.message));
        return Error::other("Could not connect to \u201C" + address.host + "\u201D: "
            + (reason.empty() ? std::string("the server gave no reason.") : reason));
    }

    auto local = take_string(g_file_get_path(share.get()));
    if (local.empty() || !folder_appears(local))
        return std::optional<std::string>();
    std::string folder = local + "/";
    for (std::size_t i = 0; i < address.rest.size(); ++i)
        folder += (i ? "/" : "") + address.rest[i];
    return std::optional<std::string>(std::move(folder));
}

}

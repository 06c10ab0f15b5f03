#include "app/native/mount.h"

#include "app/native/glib_ptr.h"
#include "app/native/mount_address.h"
#include "core/util/process.h"
#include "core/util/white_space.h"

#include <sys/stat.h>

#include <cstring>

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

std::string cleaned_detail(std::string_view text, std::string const& uri)
{
    // "gio: dav://host/: Failed to mount …" carries the address first; keep the reason.
    if (auto at = text.find(uri + ": "); at != std::string_view::npos)
        text = text.substr(at + uri.size() + 2);
    auto trimmed = std::string(trim_white_space(text));
    while (!trimmed.empty() && (trimmed.back() == ')' || trimmed.back() == '-'
               || (trimmed.back() >= '0' && trimmed.back() <= '9')))
        trimmed.pop_back();
    while (!trimmed.empty() && trimmed.back() == '(')
        trimmed.pop_back();
    return std::string(trim_white_space(trimmed));
}

bool is_folder(std::string const& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}

Result<std::optional<std::string>> mount_url_blocking(std::string const& url)
{
    auto address = TRY(read_mount_address(url));
    auto gvfs_scheme = address.scheme == "http" ? "dav" : address.scheme == "https" ? "davs" : address.scheme;
    if (!gvfs_supports(gvfs_scheme.c_str()))
        return Error::other("Korvel can\u2019t connect to \u201C" + address.scheme
            + "\u201D servers here: this system\u2019s GVfs has no support for them.");
    auto uri = gvfs_uri(url, address.scheme);

    auto ran = run_tool({ "gio", "mount", "--", uri });
    if (ran.is_error())
        return Error::other(ran.error().message());
    auto const& output = ran.value();
    if (output.status != 0 || output.signalled) {
        if (output.err.find("already mounted") == std::string::npos) {
            if (output.err.find("cancelled") != std::string::npos
                || output.err.find("Operation was cancelled") != std::string::npos)
                return Error::cancelled();
            return Error::other("Could not connect to \u201C" + address.host + "\u201D: "
                + cleaned_detail(output.err, uri));
        }
    }

    GRefPtr<GFile> share = GRefPtr<GFile>::adopt(g_file_new_for_uri(share_uri(uri).c_str()));
    auto local = take_string(g_file_get_path(share.get()));
    if (local.empty() || !is_folder(local))
        return std::optional<std::string>();
    std::string folder = local + "/";
    for (std::size_t i = 0; i < address.rest.size(); ++i)
        folder += (i ? "/" : "") + address.rest[i];
    return std::optional<std::string>(std::move(folder));
}

}

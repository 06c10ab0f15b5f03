/*
 * Opens files, web addresses, folders and terminals through the desktop's own handlers, turning
 * each failure into an error with a message. Paths are checked for NUL bytes before they reach any
 * C call. Revealing a file first asks the file manager over the session bus, and falls back to
 * opening the enclosing folder when no reply comes.
 */
#include "app/native/launch.h"

#include "app/native/glib_ptr.h"
#include "app/native/no_signals_held.h"
#include "app/native/spawn_detached.h"
#include "app/terminal/start_folder.h"
#include "core/util/path.h"
#include "core/util/utf8.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace korvel::native {

namespace {

// How long the file manager may take to answer before the folder is opened instead.
constexpr int reveal_timeout_ms = 1500;

std::string quoted(std::string_view text) { return "\u201C" + lossy_utf8(text) + "\u201D"; }

// The system's opener is handed no such text: it fails as the opener's own failures do.
Result<void> refuse_nul(std::string const& path)
{
    // A C string ends at its first NUL, so without this check a path of "a", NUL, "b" would act on
    // the file "a".
    if (path.find('\0') != std::string::npos)
        return Error::other(lossy_utf8(path) + ": file name contained an unexpected NUL byte");
    return { };
}

Result<void> launch_uri_in(GAppInfo* app, GFile* file)
{
    // A one-element list on the stack is enough: the launch call borrows the list and its file, so
    // neither is freed here.
    GList list { file, nullptr, nullptr };
    GErrorOut error;
    NoSignalsHeld for_the_application;
    if (!g_app_info_launch(app, &list, nullptr, error.out()))
        return Error::other(error.message());
    return { };
}

Result<void> open_folder(std::string const& folder)
{
    auto file = GRefPtr<GFile>::adopt(g_file_new_for_path(folder.c_str()));
    auto uri = take_string(g_file_get_uri(file.get()));
    GErrorOut error;
    NoSignalsHeld for_the_application;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out()))
        return Error::other(error.message());
    return { };
}

// True only when the call was answered without an error. No session bus, no such service and a
// timeout all give false, which sends reveal_path() on to open the folder.
bool show_items(std::string const& uri)
{
    GErrorOut error;
    auto bus = GRefPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus)
        return false;
    // The "^as" format reads strings up to a null pointer, so the closing one is required.
    char const* uris[] = { uri.c_str(), nullptr };
    GErrorOut call_error;
    GPtr<GVariant> reply(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1",
        "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
        g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, reveal_timeout_ms,
        nullptr, call_error.out()));
    return reply != nullptr;
}

}

Result<void> open_path(std::string const& path)
{
    TRY(refuse_nul(path));
    struct stat info { };
    // Checked first so that a missing file or dangling link is reported with the system's reason,
    // not as lacking an application.
    if (::stat(path.c_str(), &info) != 0)
        return Error::other(std::strerror(errno));
    auto file = GRefPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
    GErrorOut error;
    auto app = GRefPtr<GAppInfo>::adopt(g_file_query_default_handler(file.get(), nullptr, error.out()));
    if (!app)
        return Error::other("No application is set to open " + quoted(path) + ".");
    return launch_uri_in(app.get(), file.get());
}

Result<void> open_url(std::string const& url)
{
    if (!url.starts_with("https://"))
        return Error::other("Only https addresses open.");
    TRY(check_no_nul(url));
    GErrorOut error;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, error.out()))
        return Error::other(error.message());
    return { };
}

Result<void> reveal_path(std::string const& path)
{
    TRY(refuse_nul(path));
    char resolved[PATH_MAX];
    // Makes the path absolute and follows links, so a link reveals its target in the target's own
    // folder.
    if (!realpath(path.c_str(), resolved))
        return Error::other(std::strerror(errno));
    auto file = GRefPtr<GFile>::adopt(g_file_new_for_path(resolved));
    auto uri = take_string(g_file_get_uri(file.get()));
    if (show_items(uri))
        return { };
    std::string folder(resolved);
    auto slash = folder.rfind('/');
    // "/home/docs/a.txt" gives "/home/docs"; for "/a.txt" the only slash is at 0, where cutting
    // would leave nothing, so the root is used.
    folder = slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
    return open_folder(folder);
}

Result<void> open_terminal(std::string const& folder)
{
    TRY(refuse_nul(folder));
    char const* chosen = std::getenv("TERMINAL");
    // An empty variable counts as unset. Its whole text becomes the program name, so arguments
    // written after it are not split off here.
    std::string program = chosen && *chosen ? chosen : "x-terminal-emulator";
    return spawn_detached({ program }, terminal_start_folder(folder));
}

}

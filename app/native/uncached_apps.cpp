#include "app/native/uncached_apps.h"

#include "core/util/path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <cstdlib>
#include <set>
#include <string_view>

namespace korvel::native {

namespace {

// Deeper than any real menu layout; a loop of links stops here.
constexpr int deepest_folder = 8;

struct DesktopFile {
    std::string id; // "kde4-okular.desktop" for kde4/okular.desktop.
    std::string path;
};

void collect(std::string const& folder, std::string const& prefix, int depth, std::vector<DesktopFile>& found)
{
    if (depth > deepest_folder)
        return;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return;
    while (auto* entry = ::readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        auto path = folder + "/" + std::string(name);
        if (name.ends_with(".desktop")) {
            found.push_back({ prefix + std::string(name), path });
            continue;
        }
        if (is_folder(path))
            collect(path, prefix + std::string(name) + "-", depth + 1, found);
    }
}

// Every type counts as a kind of application/octet-stream, so an application that names it
// would be offered for everything: it counts only for that type itself.
bool names_type(GDesktopAppInfo* app, std::string const& type)
{
    auto const* supported = g_app_info_get_supported_types(G_APP_INFO(app));
    for (auto const* named = supported; named && *named; ++named) {
        bool catch_all = g_content_type_equals(*named, "application/octet-stream");
        if (catch_all ? g_content_type_equals(*named, type.c_str()) : g_content_type_is_a(type.c_str(), *named))
            return true;
    }
    return false;
}

void add_folders(std::vector<std::string>& folders, std::string_view list)
{
    while (!list.empty()) {
        auto end = list.find(':');
        auto part = list.substr(0, end);
        // A relative entry would name a folder relative to wherever Korvel was started.
        if (part.starts_with('/'))
            folders.push_back(std::string(part) + "/applications");
        if (end == std::string_view::npos)
            break;
        list.remove_prefix(end + 1);
    }
}

}

std::vector<std::string> application_folders()
{
    std::vector<std::string> folders;
    char const* data_home = std::getenv("XDG_DATA_HOME");
    char const* home = std::getenv("HOME");
    if (data_home && data_home[0] == '/')
        folders.push_back(std::string(data_home) + "/applications");
    else if (home && home[0] == '/')
        folders.push_back(std::string(home) + "/.local/share/applications");
    char const* data_dirs = std::getenv("XDG_DATA_DIRS");
    add_folders(folders, data_dirs && data_dirs[0] ? data_dirs : "/usr/local/share:/usr/share");
    return folders;
}

std::vector<GRefPtr<GDesktopAppInfo>> uncached_apps_for_type(
    std::vector<std::string> const& folders, std::string const& type)
{
    std::vector<GRefPtr<GDesktopAppInfo>> apps;
    std::set<std::string> taken;
    for (auto const& folder : folders) {
        std::vector<DesktopFile> files;
        collect(folder, "", 0, files);
        std::sort(files.begin(), files.end(), [](auto const& a, auto const& b) { return a.id < b.id; });
        bool cached = ::access((folder + "/mimeinfo.cache").c_str(), F_OK) == 0;
        for (auto const& file : files) {
            // The first folder that holds an id decides it, cached or not.
            if (!taken.insert(file.id).second || cached)
                continue;
            // Nothing for a missing TryExec program or an entry that is no application.
            auto app = GRefPtr<GDesktopAppInfo>::adopt(g_desktop_app_info_new_from_filename(file.path.c_str()));
            if (!app || g_desktop_app_info_get_is_hidden(app.get()) || !names_type(app.get(), type))
                continue;
            apps.push_back(std::move(app));
        }
    }
    return apps;
}

}

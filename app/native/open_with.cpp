/*
 * Lists the applications for a file and launches files with one of them. The listing finds the
 * content type, gathers candidates from GIO and from uncached_apps_for_type, sorts them, puts the
 * default in front and drops repeated names before it looks up icons. An application is identified
 * by the path of its .desktop file throughout: for comparing, for naming its cached icon and for
 * launching.
 */
#include "app/native/open_with.h"

#include "app/native/app_icon.h"
#include "app/native/glib_ptr.h"
#include "app/native/icon_theme_name.h"
#include "app/native/no_signals_held.h"
#include "app/native/uncached_apps.h"
#include "core/sort/natural_order.h"
#include "core/util/path.h"
#include "core/util/siphash.h"
#include "core/util/utf8.h"

#include <gio/gdesktopappinfo.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>

namespace korvel::native {

namespace {

struct Candidate {
    std::string name;
    std::string path;
};

// Gives nothing for an application without a .desktop file name, since it could be neither
// compared nor launched by path later. Without a display name the path serves as the name.
std::optional<Candidate> candidate_of(GAppInfo* app)
{
    if (!G_IS_DESKTOP_APP_INFO(app))
        return std::nullopt;
    char const* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(app));
    if (!file)
        return std::nullopt;
    char const* name = g_app_info_get_display_name(app);
    return Candidate { lossy_utf8(name ? name : file), file };
}

std::string content_type_of(std::string const& path)
{
    auto file = GRefPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
    GErrorOut error;
    auto info = GRefPtr<GFileInfo>::adopt(g_file_query_info(file.get(),
        G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, error.out()));
    if (info) {
        if (char const* type = g_file_info_get_content_type(info.get()))
            return type;
    }
    // When the file cannot be queried, for instance because it is gone, the type is guessed from
    // the name alone; no content is passed.
    return take_string(g_content_type_guess(path.c_str(), nullptr, 0, nullptr));
}

// The size of an application's icon in the Open With menu.
constexpr int menu_icon_size = 18;

// Made only when an icon is drawn: a listing whose icons are all cached reads no theme.
using ThemesWhenNeeded = std::function<IconThemes&()>;

// The file name already covers the application file's change time, so a PNG that exists is current
// and needs no further check. A failure to draw or store one only leaves the entry without an
// icon.
std::optional<std::string> icon_for(GAppInfo* app, std::string const& app_path, std::string const& folder,
    ThemesWhenNeeded const& themes)
{
    auto target = folder + "/" + icon_file_name(app_path);
    struct stat info { };
    if (::stat(target.c_str(), &info) == 0)
        return target;
    auto png = render_app_icon(g_app_info_get_icon(app), menu_icon_size, themes());
    if (!png)
        return std::nullopt;
    if (g_mkdir_with_parents(folder.c_str(), 0777) != 0)
        return std::nullopt;
    GErrorOut error;
    if (!g_file_set_contents(target.c_str(), png->data(), static_cast<gssize>(png->size()), error.out()))
        return std::nullopt;
    return target;
}

}

std::string icon_file_name(std::string const& app_path)
{
    SipHash13 hash;
    hash.write(app_path);
    struct stat info { };
    // If the file cannot be read by stat, the path alone is hashed, which still gives a stable
    // name.
    if (::stat(app_path.c_str(), &info) == 0) {
        hash.write_u64(static_cast<std::uint64_t>(static_cast<std::int64_t>(info.st_mtim.tv_sec)));
        hash.write_u32(static_cast<std::uint32_t>(info.st_mtim.tv_nsec));
    }
    // 16 digits and the closing NUL.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash.finish()));
    return std::string(digits) + ".png";
}

std::vector<OpenWithApp> open_with_apps_blocking(
    std::string const& path, std::string const& icon_folder, std::string const& icon_theme)
{
    // c_str() would end at the NUL, and the listing would be for another, shorter path.
    if (has_nul(path))
        return { };
    auto type = content_type_of(path);
    auto default_app = GRefPtr<GAppInfo>::adopt(g_app_info_get_default_for_type(type.c_str(), FALSE));
    std::optional<Candidate> chosen = default_app ? candidate_of(default_app.get()) : std::nullopt;

    GPtr<GList> all(g_app_info_get_all_for_type(type.c_str()));
    // The pointers are borrowed from `default_app`, `all` and `uncached`, which must all live
    // until the icons are made below.
    std::vector<std::pair<Candidate, GAppInfo*>> others;
    for (GList* item = all.get(); item; item = item->next) {
        auto* app = static_cast<GAppInfo*>(item->data);
        auto found = candidate_of(app);
        if (!found || (chosen && paths_equal(found->path, chosen->path)))
            continue;
        others.emplace_back(std::move(*found), app);
    }
    auto uncached = uncached_apps_for_type(application_folders(), type);
    for (auto const& held : uncached) {
        auto* app = G_APP_INFO(held.get());
        auto found = candidate_of(app);
        bool listed = found && std::any_of(others.begin(), others.end(), [&](auto const& other) {
            return paths_equal(other.first.path, found->path);
        });
        if (!found || listed || (chosen && paths_equal(found->path, chosen->path)))
            continue;
        others.emplace_back(std::move(*found), app);
    }
    // Stable, because of equal names only the first is listed: the order of gathering then decides
    // which one stays.
    std::stable_sort(others.begin(), others.end(), [](auto const& a, auto const& b) {
        return natural_cmp(a.first.name, b.first.name) < 0;
    });
    // Inserted after the sort to stay in front, and so that the default wins over another
    // application of the same name.
    if (chosen)
        others.insert(others.begin(), { *chosen, default_app.get() });

    // Filled at the first icon missing from the cache, then shared by the rest of this listing.
    std::optional<IconThemes> made;
    ThemesWhenNeeded themes = [&]() -> IconThemes& {
        if (!made)
            made.emplace(icon_theme.empty() ? desktop_icon_theme_name() : icon_theme);
        return *made;
    };
    std::vector<OpenWithApp> listed;
    std::set<std::string> names;
    for (auto const& [candidate, app] : others) {
        // Checked before icon_for, so no icon is drawn for an entry that is dropped.
        if (!names.insert(candidate.name).second)
            continue;
        listed.push_back({ candidate.name, lossy_utf8(candidate.path),
            chosen && paths_equal(candidate.path, chosen->path), icon_for(app, candidate.path, icon_folder, themes) });
    }
    return listed;
}

Result<void> open_with_blocking(std::vector<std::string> const& paths, std::string const& app)
{
    Error refused = Error::other("The app couldn\u2019t open these items");
    if (has_nul(app) || !app.ends_with(".desktop"))
        return refused;
    auto info = GRefPtr<GDesktopAppInfo>::adopt(g_desktop_app_info_new_from_filename(app.c_str()));
    if (!info)
        return refused;
    // Owns the files while `list` only borrows them; g_list_free therefore frees just the list's
    // nodes, and this vector must outlive the launch.
    std::vector<GRefPtr<GFile>> files;
    GList* list = nullptr;
    for (auto const& path : paths) {
        if (has_nul(path))
            return refused;
        files.push_back(GRefPtr<GFile>::adopt(g_file_new_for_path(path.c_str())));
    }
    // Prepending in reverse keeps the caller's order: for a, b the list is first b, then a, b.
    // With no paths it stays null and the application starts without a file.
    for (auto it = files.rbegin(); it != files.rend(); ++it)
        list = g_list_prepend(list, it->get());
    GErrorOut error;
    // Must be made before the launch, as the started program inherits the mask; the old one
    // returns when the function ends.
    NoSignalsHeld for_the_application;
    bool launched = g_app_info_launch(G_APP_INFO(info.get()), list, nullptr, error.out());
    g_list_free(list);
    // A program that cannot be started answers the system's own text.
    if (!launched)
        return error ? Error::other(error.message()) : refused;
    return { };
}

}

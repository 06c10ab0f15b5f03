/*
 * Resolves icon names to files by walking a chain of themes, each described by its index.theme. A
 * lookup builds the chain, loading and caching themes as it meets them, then tries the usable
 * names in each theme, first in folders that match the size and then in the nearest one that holds
 * the icon. Only when the whole chain has failed are the base folders themselves searched. The
 * cache is filled without a lock, so calls on one object must not overlap.
 */
#include "app/native/icon_theme.h"

#include "app/native/glib_ptr.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <set>

namespace korvel::native {

namespace {

constexpr char fallback_theme[] = "hicolor";
// Tried in this order within a folder, so a PNG there wins over an SVG of the same name.
constexpr char const* endings[] = { ".png", ".svg", ".xpm" };

// GTK's search path: the data home's icons, ~/.icons, then each system data folder's icons and
// pixmaps.
std::vector<std::string> icon_bases()
{
    std::vector<std::string> bases { std::string(g_get_user_data_dir()) + "/icons",
        std::string(g_get_home_dir()) + "/.icons" };
    // GLib ends this array with a null pointer.
    for (char const* const* dir = g_get_system_data_dirs(); dir && *dir; ++dir) {
        bases.push_back(std::string(*dir) + "/icons");
        bases.push_back(std::string(*dir) + "/pixmaps");
    }
    return bases;
}

// The fallback covers a missing key as well as a value that does not parse as an integer.
int integer_of(GKeyFile* file, char const* group, char const* key, int fallback)
{
    GErrorOut error;
    int value = g_key_file_get_integer(file, group, key, error.out());
    return error ? fallback : value;
}

// A missing group or key gives an empty list, and empty items are dropped, so "a,,b" yields a and
// b.
std::vector<std::string> list_of(GKeyFile* file, char const* group, char const* key)
{
    GPtr<char*> items(g_key_file_get_string_list(file, group, key, nullptr, nullptr));
    std::vector<std::string> list;
    for (char** item = items.get(); item && *item; ++item) {
        if (**item)
            list.emplace_back(*item);
    }
    return list;
}

bool is_readable(std::string const& path)
{
    return ::access(path.c_str(), R_OK) == 0;
}

}

IconThemes::IconThemes(std::string theme)
    : m_theme(std::move(theme))
    , m_bases(icon_bases())
{
}

// Takes the description from the first base with a loadable index.theme and ignores later ones.
// The theme's icons may still be spread over several bases, which is why in_theme() searches them
// all.
std::optional<IconThemes::Theme> IconThemes::load(std::string const& name) const
{
    // A name that is no single folder name names no theme.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return std::nullopt;
    for (auto const& base : m_bases) {
        GPtr<GKeyFile> file(g_key_file_new());
        // GKeyFile splits lists at semicolons by default, while index.theme separates its items
        // with commas.
        g_key_file_set_list_separator(file.get(), ',');
        auto index = base + "/" + name + "/index.theme";
        if (!g_key_file_load_from_file(file.get(), index.c_str(), G_KEY_FILE_NONE, nullptr))
            continue;
        Theme theme { name, { }, list_of(file.get(), "Icon Theme", "Inherits") };
        for (auto const& path : list_of(file.get(), "Icon Theme", "Directories")) {
            char const* group = path.c_str();
            int size = integer_of(file.get(), group, "Size", 0);
            // A listed folder without a group of its own, or without a positive Size, cannot be
            // matched and is left out.
            if (size <= 0)
                continue;
            // Absent limits collapse to Size itself: a group with only Size=48 gets a minimum and
            // maximum of 48, scale 1 and threshold 2. Without a known Type it then matches
            // requests from 46 to 50.
            Directory directory { path, size, integer_of(file.get(), group, "Scale", 1),
                integer_of(file.get(), group, "MinSize", size), integer_of(file.get(), group, "MaxSize", size),
                integer_of(file.get(), group, "Threshold", 2), SizeKind::Threshold };
            auto kind = take_string(g_key_file_get_string(file.get(), group, "Type", nullptr));
            if (kind == "Fixed")
                directory.kind = SizeKind::Fixed;
            else if (kind == "Scalable")
                directory.kind = SizeKind::Scalable;
            theme.directories.push_back(std::move(directory));
        }
        return theme;
    }
    return std::nullopt;
}

// Failed loads are cached too, as empty entries, so an unknown theme is not looked for again. The
// returned pointer stays valid while further themes load, because inserting into a std::map moves
// no existing entry; chain() relies on this.
IconThemes::Theme const* IconThemes::theme(std::string const& name)
{
    auto found = m_loaded.find(name);
    if (found == m_loaded.end())
        found = m_loaded.emplace(name, load(name)).first;
    return found->second ? &*found->second : nullptr;
}

// The chosen theme and what it inherits, depth first and each once, then hicolor.
std::vector<IconThemes::Theme const*> IconThemes::chain()
{
    std::vector<Theme const*> themes;
    std::set<std::string> seen;
    auto visit = [&](auto const& self, std::string const& name) -> void {
        // Marking the name before its parents are visited also ends the recursion when themes
        // inherit from each other in a circle.
        if (!seen.insert(name).second)
            return;
        auto const* found = theme(name);
        if (!found)
            return;
        themes.push_back(found);
        for (auto const& parent : found->parents)
            self(self, parent);
    };
    visit(visit, m_theme);
    // Adds nothing when a visited theme already names hicolor as a parent; hicolor then keeps that
    // earlier place in the chain.
    visit(visit, fallback_theme);
    return themes;
}

bool IconThemes::matches(Directory const& directory, int size)
{
    // Folders drawn for another scale are never an exact match, but distance() can still choose
    // them.
    if (directory.scale != 1)
        return false;
    switch (directory.kind) {
    case SizeKind::Fixed:
        return directory.size == size;
    case SizeKind::Scalable:
        return directory.min_size <= size && size <= directory.max_size;
    case SizeKind::Threshold:
        return directory.size - directory.threshold <= size && size <= directory.size + directory.threshold;
    }
    return false;
}

// Compares in real pixels, so folder sizes are multiplied by their scale. A scalable folder for 16
// to 64 at scale 2 covers 32 to 128: a request for 24 is 8 away, one for 100 is 0 away.
int IconThemes::distance(Directory const& directory, int size)
{
    int scale = directory.scale;
    switch (directory.kind) {
    case SizeKind::Fixed:
        return std::abs(directory.size * scale - size);
    case SizeKind::Scalable:
        if (size < directory.min_size * scale)
            return directory.min_size * scale - size;
        if (size > directory.max_size * scale)
            return size - directory.max_size * scale;
        return 0;
    case SizeKind::Threshold:
        if (size < (directory.size - directory.threshold) * scale)
            return directory.min_size * scale - size;
        if (size > (directory.size + directory.threshold) * scale)
            return size - directory.max_size * scale;
        return 0;
    }
    return INT_MAX;
}

std::optional<std::string> IconThemes::icon_file(std::string const& folder, std::string const& name) const
{
    for (char const* ending : endings) {
        auto path = folder + "/" + name + ending;
        if (is_readable(path))
            return path;
    }
    return std::nullopt;
}

// A folder of the right size first; else the one nearest to it.
std::optional<std::string> IconThemes::in_theme(Theme const& theme, std::string const& name, int size) const
{
    for (auto const& directory : theme.directories) {
        if (!matches(directory, size))
            continue;
        for (auto const& base : m_bases) {
            if (auto file = icon_file(base + "/" + theme.name + "/" + directory.path, name))
                return file;
        }
    }
    std::optional<std::string> nearest;
    int least = INT_MAX;
    for (auto const& directory : theme.directories) {
        int away = distance(directory, size);
        // Equal distances keep the folder listed earlier, and folders that cannot improve the
        // result cost no file checks.
        if (away >= least)
            continue;
        for (auto const& base : m_bases) {
            if (auto file = icon_file(base + "/" + theme.name + "/" + directory.path, name)) {
                nearest = std::move(file);
                // The distance is lowered only once the icon is found, so a nearer folder without
                // it does not shut out a farther one that has it.
                least = away;
                break;
            }
        }
    }
    return nearest;
}

std::optional<std::string> IconThemes::find(std::vector<std::string> const& names, int size)
{
    std::vector<std::string> usable;
    // A name is a file name without its ending, never a path.
    for (auto const& name : names) {
        if (!name.empty() && name.find('/') == std::string::npos)
            usable.push_back(name);
    }
    // Themes form the outer loop: with names A and B, a B in the chosen theme is returned before
    // an A that only a parent theme has.
    for (auto const* theme : chain()) {
        for (auto const& name : usable) {
            if (auto file = in_theme(*theme, name, size))
                return file;
        }
    }
    // Unthemed icons lie directly in a base folder, so the requested size plays no part here.
    for (auto const& name : usable) {
        for (auto const& base : m_bases) {
            if (auto file = icon_file(base, name))
                return file;
        }
    }
    return std::nullopt;
}

}

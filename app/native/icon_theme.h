#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvel::native {

// Finds icon files by name as GTK does for a theme: in the theme, then in the themes it inherits
// from (depth first), then in hicolor, and last among the unthemed icons of the icon folders. Each
// theme's index.theme is read once per object.
class IconThemes {
public:
    // `theme` is the desktop's theme name; an empty or unknown one leaves hicolor and the
    // unthemed icons.
    explicit IconThemes(std::string theme);

    // The file of the first of `names` that the first theme holding any of them has, from its
    // folder whose size suits `size` pixels best; nothing when none of the names is found.
    std::optional<std::string> find(std::vector<std::string> const& names, int size);

private:
    enum class SizeKind { Fixed, Scalable, Threshold };
    struct Directory {
        std::string path; // Relative to the theme's folder.
        int size { 0 };
        int scale { 1 };
        int min_size { 0 };
        int max_size { 0 };
        int threshold { 2 };
        SizeKind kind { SizeKind::Threshold };
    };
    struct Theme {
        std::string name;
        std::vector<Directory> directories;
        std::vector<std::string> parents;
    };

    Theme const* theme(std::string const& name);
    std::optional<Theme> load(std::string const& name) const;
    std::vector<Theme const*> chain();
    std::optional<std::string> in_theme(Theme const& theme, std::string const& name, int size) const;
    std::optional<std::string> icon_file(std::string const& folder, std::string const& name) const;
    static bool matches(Directory const& directory, int size);
    static int distance(Directory const& directory, int size);

    std::string m_theme;
    std::vector<std::string> m_bases;
    std::map<std::string, std::optional<Theme>> m_loaded;
};

}

#include "core/util/shown_path.h"

#include "core/util/utf8.h"

#include <dirent.h>
#include <memory>
#include <string_view>
#include <vector>

namespace korvel {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names in `folder` that are shown as `shown`.
std::vector<std::string> names_shown_as(std::string const& folder, std::string_view shown)
{
    std::vector<std::string> found;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir)
        return found;
    while (auto* entry = ::readdir(dir.get())) {
        std::string_view name(entry->d_name);
        if (name != "." && name != ".." && lossy_utf8(name) == shown)
            found.emplace_back(name);
    }
    return found;
}

}

Result<std::string> real_path_of_shown(std::string path)
{
    if (path.find(replacement) == std::string::npos || path.empty() || path.front() != '/')
        return path;
    std::string resolved;
    std::size_t start = 1;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        auto component = std::string_view(path).substr(start, end - start);
        std::string folder = resolved.empty() ? "/" : resolved;
        resolved += '/';
        if (component.find(replacement) != std::string_view::npos) {
            auto names = names_shown_as(folder, component);
            if (names.size() > 1)
                return Error::other("\u201C" + std::string(component)
                    + "\u201D could be more than one item in its folder, so Korvel won\u2019t guess. Rename one of them in "
                      "another program first.");
            resolved += names.size() == 1 ? names.front() : std::string(component);
        } else {
            resolved += component;
        }
        start = end + 1;
    }
    return resolved;
}

}

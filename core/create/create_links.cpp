/*
 * Makes symbolic links for a list of sources in one folder. Each source gives its last name, which
 * is used as it stands when free; only a taken name goes to the numbering helper. That helper
 * lives for one call and remembers, per name and folder kind, where it stopped, so its state is
 * shared by the sources of one request and not between requests.
 */
#include "core/create/create_links.h"

#include "core/create/home_dir.h"
#include "core/ops/numbered_names.h"
#include "core/util/path.h"
#include "core/util/utf8.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <utility>

namespace korvel::create {

std::optional<std::string> last_name(std::string_view path)
{
    // Trailing "/" and "/." are stripped in any mix: "a/b/./" becomes "a/b/.", then "a/b". The
    // size test keeps a lone "/", whose name then comes out empty.
    for (;;) {
        if (path.ends_with('/') && path.size() > 1) {
            path.remove_suffix(1);
        } else if (path.ends_with("/.")) {
            path.remove_suffix(2);
        } else {
            break;
        }
    }
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    return std::string(name);
}

namespace {

// Where the numbering of each taken name stopped in this request. Many copies of one source
// would otherwise probe every number from the first again, which is quadratic in the copies.
class NextNumbers {
public:
    std::string free_link(std::string const& destination, std::string const& name, ops::ItemIsFolder folder)
    {
        auto key = std::make_pair(name, folder);
        auto found = m_next.find(key);
        if (found == m_next.end())
            found = m_next.emplace(key, ops::numbered_names(name, folder)).first;
        auto& parts = found->second;
        for (;; ++parts.first_number) {
            auto candidate = join_path(destination, ops::numbered_name(parts, parts.first_number));
            struct stat st { };
            // Any lstat failure counts as free, which also ends the search when the folder cannot
            // be read; symlink() then reports the real obstacle. The number handed out is passed
            // over next time.
            if (::lstat(candidate.c_str(), &st) != 0) {
                ++parts.first_number;
                return candidate;
            }
        }
    }

private:
    std::map<std::pair<std::string, ops::ItemIsFolder>, ops::NumberedName> m_next;
};

}

Result<std::vector<std::string>> create_links(std::vector<std::string> const& paths,
    std::string const& destination)
{
    std::vector<std::string> made;
    NextNumbers numbers;
    for (auto const& source : paths) {
        auto name = last_name(source);
        if (!name)
            return Error::invalid_name(lossy_utf8(source));
        auto link = join_path(destination, *name);
        TRY(check_no_nul(link));
        TRY(check_no_nul(source));
        struct stat own { };
        if (::lstat(link.c_str(), &own) == 0) {
            struct stat target { };
            // stat follows links, so a link to a folder is numbered as a folder. A source that
            // cannot be reached counts as no folder and is still linked.
            bool folder = ::stat(source.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
            link = numbers.free_link(destination, *name, folder ? ops::ItemIsFolder::Yes : ops::ItemIsFolder::No);
        }
        if (::symlink(source.c_str(), link.c_str()) != 0)
            return error_from_io(link, errno);
        made.push_back(std::move(link));
    }
    return made;
}

}

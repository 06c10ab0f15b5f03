#include "core/create/create_links.h"

#include "core/create/home_dir.h"
#include "core/ops/numbered_names.h"
#include "core/util/path.h"
#include "core/util/utf8.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace korvel::create {

std::optional<std::string> last_name(std::string_view path)
{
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

Result<std::vector<std::string>> create_links(std::vector<std::string> const& paths,
    std::string const& destination)
{
    std::vector<std::string> made;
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
            bool folder = ::stat(source.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
            link = ops::unique_name(link, folder ? ops::ItemIsFolder::Yes : ops::ItemIsFolder::No);
        }
        if (::symlink(source.c_str(), link.c_str()) != 0)
            return error_from_io(link, errno);
        made.push_back(std::move(link));
    }
    return made;
}

}

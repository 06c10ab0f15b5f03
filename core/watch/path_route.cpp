#include "core/watch/path_route.h"

#include "core/util/fd.h"
#include "core/util/path.h"

#include <climits>
#include <deque>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace korvel {

namespace {

constexpr int most_links = 40;

// The names of a path or a link's target, "." and empty ones left out; ".." stays.
std::deque<std::string> names_of(std::string const& path)
{
    std::deque<std::string> names;
    for (auto part : path_components(path).parts) {
        if (part != ".")
            names.emplace_back(part);
    }
    return names;
}

Fd open_path(int at, char const* name, int flags = 0)
{
    return Fd(::openat(at, name, O_PATH | O_CLOEXEC | flags));
}

// The target of the link open as `link`, when it has one that fits a path.
std::optional<std::string> target_of(int link)
{
    char buffer[PATH_MAX];
    auto length = ::readlinkat(link, "", buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer)
        return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

}

void walk_route(std::string const& path, std::function<void(int folder, std::string const& name)> const& step)
{
    if (path.empty() || has_nul(path))
        return;
    auto folder = open_path(AT_FDCWD, path.front() == '/' ? "/" : ".", O_DIRECTORY);
    auto names = names_of(path);
    int links = 0;
    while (folder && !names.empty()) {
        auto name = std::move(names.front());
        names.pop_front();
        if (name == "..") {
            // Where ".." leads moves only with the folders already passed, whose names are watched.
            folder = open_path(folder.get(), "..", O_DIRECTORY);
            continue;
        }
        step(folder.get(), name);
        auto next = open_path(folder.get(), name.c_str(), O_NOFOLLOW);
        struct statx info { };
        // The type never changes, so what the kernel has at hand will do: a share that no longer
        // answers is not asked.
        if (!next || ::statx(next.get(), "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE, &info) != 0)
            return;
        if (S_ISDIR(info.stx_mode)) {
            folder = std::move(next);
        } else if (S_ISLNK(info.stx_mode)) {
            auto target = target_of(next.get());
            if (!target || ++links > most_links)
                return;
            auto target_names = names_of(*target);
            names.insert(names.begin(), target_names.begin(), target_names.end());
            if (target->front() == '/')
                folder = open_path(AT_FDCWD, "/", O_DIRECTORY);
        } else {
            return;
        }
    }
}

}

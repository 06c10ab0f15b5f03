#include "core/util/owned_records.h"

#include "core/util/fd.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <unistd.h>

namespace korvel {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool is_running(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

}

std::vector<std::string> names_in(std::string const& folder)
{
    std::vector<std::string> names;
    DirHandle dir(::opendir(folder.c_str()));
    if (!dir)
        return names;
    while (auto* entry = ::readdir(dir.get())) {
        std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    return names;
}

std::optional<pid_t> ended_owner(std::string const& name)
{
    auto dash = name.find('-');
    if (dash == std::string::npos)
        return std::nullopt;
    auto owner = static_cast<pid_t>(std::atoll(name.substr(0, dash).c_str()));
    if (owner <= 0 || owner == ::getpid() || is_running(owner))
        return std::nullopt;
    return owner;
}

std::string read_small_file(std::string const& path, std::size_t limit)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return { };
    std::string text;
    char buffer[4096];
    while (text.size() < limit) {
        auto got = ::read(fd.get(), buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

}

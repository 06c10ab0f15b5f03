#include "core/util/path_walk.h"

#include "core/util/path.h"
#include "core/util/plain_path.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/openat2.h>
#include <optional>
#include <sys/syscall.h>
#include <unistd.h>

namespace korvel {

namespace {

constexpr int most_links = 40;

// The names of a path or a link's target, "." and empty ones left out; ".." stays.
std::deque<std::string> names_of(std::string_view path)
{
    std::deque<std::string> names;
    for (auto part : path_components(path).parts) {
        if (part != ".")
            names.emplace_back(part);
    }
    return names;
}

std::string joined(std::string const& folder, std::string const& name)
{
    return folder == "." ? name : join_path(folder, name);
}

// The folder above `path`, a path without links.
std::string parent_of(std::string const& path)
{
    if (path == "/")
        return path;
    if (path == ".")
        return "..";
    auto slash = path.rfind('/');
    auto last = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    if (last == "..")
        return path + "/..";
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

Fd open_path(int folder, char const* path, int flags, std::uint64_t resolve)
{
    if (resolve == 0)
        return Fd(::openat(folder, path, O_PATH | O_CLOEXEC | flags));
    open_how how { };
    how.flags = O_PATH | O_CLOEXEC | static_cast<std::uint64_t>(flags);
    how.resolve = resolve;
    return Fd(static_cast<int>(::syscall(SYS_openat2, folder, path, &how, sizeof how)));
}

}

Fd open_within_mount(int folder, char const* path)
{
    return open_path(folder, path, 0, RESOLVE_NO_XDEV);
}

namespace {

int last_link_flags(PathWalk::LastLink last)
{
    return last == PathWalk::LastLink::Kept ? O_NOFOLLOW : 0;
}

// The target of the link `name` in `folder`: nullopt with EINVAL when it is no link, and when it
// has no target that fits a path.
std::optional<std::string> target_of(int folder, std::string const& name)
{
    char buffer[PATH_MAX];
    auto length = ::readlinkat(folder, name.c_str(), buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer)
        return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

}

bool PathWalk::has_no_links(std::string const& path, LastLink last)
{
    return open_path(AT_FDCWD, path.c_str(), last_link_flags(last), RESOLVE_NO_SYMLINKS).is_valid();
}

PathWalk::PathWalk(std::string_view path)
    : m_reached(!path.empty() && path.front() == '/' ? "/" : ".")
    , m_names(names_of(path))
{
}

std::string PathWalk::ahead() const
{
    return joined(m_reached, next());
}

int PathWalk::folder()
{
    if (!m_opened) {
        m_folder = open_path(AT_FDCWD, m_reached.c_str(), O_DIRECTORY, 0);
        m_opened = true;
    }
    return m_folder.get();
}

void PathWalk::pass()
{
    auto name = std::move(m_names.front());
    m_names.pop_front();
    m_reached = name == ".." ? parent_of(m_reached) : joined(m_reached, name);
    m_folder.reset();
    m_opened = false;
}

void PathWalk::enter(std::string const& name)
{
    m_reached = joined(m_reached, name);
    m_names.pop_front();
}

PathWalk::Start PathWalk::start_for(std::string below)
{
    // The root is not opened for one look-up: an absolute path starts there all the same.
    if (!m_opened && m_reached == "/")
        return { AT_FDCWD, "/" + below };
    return { folder(), std::move(below) };
}

bool PathWalk::take_rest(LastLink last)
{
    std::string rest;
    for (auto const& name : m_names)
        rest += (rest.empty() ? "" : "/") + name;
    auto [at, path] = start_for(std::move(rest));
    if (at == -1)
        return false;
    if (!open_path(at, path.c_str(), last_link_flags(last), RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV))
        return false;
    while (!m_names.empty())
        pass();
    m_opened = true;
    return true;
}

PathWalk::Step PathWalk::step(LastLink last, Mounts mounts)
{
    if (next() == "..") {
        pass();
        return Step::Entered;
    }
    auto [at, path] = start_for(next());
    if (at == -1)
        return Step::Stopped;
    // A folder is entered by the one look-up; what is not a folder is read as a link. The type
    // comes from what the kernel has at hand: a share that no longer answers is not asked.
    auto found = open_path(at, path.c_str(), O_NOFOLLOW | O_DIRECTORY, mounts == Mounts::Stop ? RESOLVE_NO_XDEV : 0);
    if (found) {
        enter(next());
        m_folder = std::move(found);
        m_opened = true;
        return Step::Entered;
    }
    if (errno == EXDEV) {
        pass();
        return Step::Crossed;
    }
    if (errno != ENOTDIR)
        return Step::Stopped;
    bool last_name = m_names.size() == 1;
    auto target = last_name && last == LastLink::Kept ? std::nullopt : target_of(at, path);
    if (target) {
        if (++m_links > most_links)
            return Step::Stopped;
        m_names.pop_front();
        auto target_names = names_of(*target);
        m_names.insert(m_names.begin(), target_names.begin(), target_names.end());
        if (target->front() == '/') {
            // Not from "/" itself: g++ 12 sees an overlap there that cannot be (-Wrestrict).
            m_reached = std::string(1, '/');
            m_folder.reset();
            m_opened = false;
        }
        return Step::Followed;
    }
    if (!last_name)
        return Step::Stopped;
    enter(next());
    m_folder.reset();
    m_opened = true;
    return Step::Reached;
}

}

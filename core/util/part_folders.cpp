#include "core/util/part_folders.h"

#include "core/local/local_fs.h"
#include "core/util/fd.h"
#include "core/util/part_name.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvel {

namespace {

std::mutex record_mutex;
std::string record_dir; // Guarded by record_mutex.

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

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

bool is_running(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::string read_small_file(std::string const& path)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return { };
    std::string text;
    char buffer[4096];
    while (text.size() < 65536) {
        auto got = ::read(fd.get(), buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// Removes the part names that `owner` made directly inside `folder`; nothing else.
int remove_parts_of(std::string const& folder, pid_t owner)
{
    int removed = 0;
    for (auto const& name : names_in(folder)) {
        if (part_name_owner(name) != owner)
            continue;
        if (!LocalFs::remove_blocking(folder + "/" + name).is_error())
            ++removed;
    }
    return removed;
}

}

void PartFolders::set_record_dir(std::string dir)
{
    ::mkdir(dir.c_str(), 0700);
    std::lock_guard lock(record_mutex);
    record_dir = std::move(dir);
}

PartFolders::Entry PartFolders::note(std::string const& folder)
{
    static std::atomic<unsigned long long> counter { 0 };
    std::string dir;
    {
        std::lock_guard lock(record_mutex);
        dir = record_dir;
    }
    if (dir.empty() || folder.empty() || folder.find('\n') != std::string::npos)
        return Entry();
    auto file = dir + "/" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return Entry();
    auto written = ::write(fd.get(), folder.data(), folder.size());
    // The record must be on disk before anything is written under a part name it covers.
    if (written != static_cast<ssize_t>(folder.size()) || ::fsync(fd.get()) != 0) {
        ::unlink(file.c_str());
        return Entry();
    }
    return Entry(std::move(file));
}

PartFolders::Entry::Entry(Entry&& other) noexcept : m_file(std::exchange(other.m_file, { })) { }

PartFolders::Entry& PartFolders::Entry::operator=(Entry&& other) noexcept
{
    if (this != &other) {
        if (!m_file.empty())
            ::unlink(m_file.c_str());
        m_file = std::exchange(other.m_file, { });
    }
    return *this;
}

PartFolders::Entry::~Entry()
{
    if (!m_file.empty())
        ::unlink(m_file.c_str());
}

int PartFolders::remove_leftovers()
{
    std::string dir;
    {
        std::lock_guard lock(record_mutex);
        dir = record_dir;
    }
    if (dir.empty())
        return 0;
    int removed = 0;
    for (auto const& name : names_in(dir)) {
        auto dash = name.find('-');
        if (dash == std::string::npos)
            continue;
        pid_t owner = static_cast<pid_t>(std::atoll(name.substr(0, dash).c_str()));
        if (owner <= 0 || owner == ::getpid() || is_running(owner))
            continue;
        auto file = dir + "/" + name;
        auto folder = read_small_file(file);
        if (!folder.empty() && folder.front() == '/')
            removed += remove_parts_of(folder, owner);
        ::unlink(file.c_str());
    }
    return removed;
}

}

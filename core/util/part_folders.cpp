#include "core/util/part_folders.h"

#include "core/local/local_fs.h"
#include "core/util/fd.h"
#include "core/util/owned_records.h"
#include "core/util/part_name.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvel {

namespace {

std::mutex record_mutex;
std::string record_dir; // Guarded by record_mutex.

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
        auto owner = ended_owner(name);
        if (!owner)
            continue;
        auto file = dir + "/" + name;
        auto folder = read_small_file(file, 65536);
        if (!folder.empty() && folder.front() == '/')
            removed += remove_parts_of(folder, *owner);
        ::unlink(file.c_str());
    }
    return removed;
}

}

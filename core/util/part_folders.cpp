#include "core/util/part_folders.h"

#include "core/local/local_fs.h"
#include "core/util/fd.h"
#include "core/util/owned_records.h"
#include "core/util/part_name.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvel {

namespace {

std::mutex record_mutex;
std::string record_dir; // Guarded by record_mutex.

// A record holds its folder followed by a NUL, which no path holds; those of earlier versions
// hold the folder alone.
constexpr std::size_t record_limit = 1024 * 1024;

// Removes the part names that `owner` made directly inside `folder`; nothing else.
int remove_parts_of(std::string const& folder, RecordOwner const& owner)
{
    int removed = 0;
    for (auto const& name : names_in(folder)) {
        if (part_name_stem(name) != std::string_view(owner.stem))
            continue;
        if (!LocalFs::remove_blocking(folder + "/" + name).is_error())
            ++removed;
    }
    return removed;
}

void make_record_dir(std::string const& dir)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(dir).parent_path(), ignored);
    ::mkdir(dir.c_str(), 0700);
}

int write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        auto written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        // A write that takes nothing would loop for good: the disk is full.
        if (written == 0)
            return ENOSPC;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

}

void PartFolders::set_record_dir(std::string dir)
{
    if (!dir.empty())
        make_record_dir(dir);
    std::lock_guard lock(record_mutex);
    record_dir = std::move(dir);
}

Result<PartFolders::Entry> PartFolders::note(std::string const& folder)
{
    static std::atomic<unsigned long long> counter { 0 };
    std::string dir;
    {
        std::lock_guard lock(record_mutex);
        dir = record_dir;
    }
    if (dir.empty() || folder.empty())
        return Entry();
    auto file = dir + "/" + own_record_stem() + "-" + std::to_string(++counter);
    auto create = [&file] { return Fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)); };
    auto fd = create();
    // Someone may have cleaned out the data folder since start-up.
    if (!fd && errno == ENOENT) {
        make_record_dir(dir);
        fd = create();
    }
    if (!fd)
        return error_from_io(file, errno);
    Entry entry(file);
    // The record must be on disk before anything is written under a part name it covers.
    int error = write_all(fd.get(), std::string_view(folder.c_str(), folder.size() + 1));
    if (error == 0 && ::fsync(fd.get()) != 0)
        error = errno;
    if (error != 0)
        return error_from_io(file, error);
    return entry;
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
        auto folder = read_small_file(file, record_limit);
        if (auto end = folder.find('\0'); end != std::string::npos)
            folder.resize(end);
        if (!folder.empty() && folder.front() == '/')
            removed += remove_parts_of(folder, *owner);
        ::unlink(file.c_str());
    }
    return removed;
}

}

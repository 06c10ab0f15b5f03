#include "core/rename/rename_journal.h"

#include "core/util/fd.h"
#include "core/util/owned_records.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::rename {

namespace {

std::mutex dir_mutex;
std::string journal_dir; // Guarded by dir_mutex.

int sync_folder(std::string const& dir)
{
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || ::fsync(fd.get()) != 0)
        return errno;
    return 0;
}

int write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        auto written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

void make_journal_dir(std::string const& dir)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(dir).parent_path(), ignored);
    ::mkdir(dir.c_str(), 0700);
}

}

void set_rename_journal_dir(std::string dir)
{
    if (!dir.empty())
        make_journal_dir(dir);
    std::lock_guard lock(dir_mutex);
    journal_dir = std::move(dir);
}

std::string rename_journal_dir()
{
    std::lock_guard lock(dir_mutex);
    return journal_dir;
}

Result<RenameJournal> RenameJournal::write(std::span<JournalRing const> rings)
{
    static std::atomic<unsigned long long> counter { 0 };
    auto dir = rename_journal_dir();
    if (dir.empty())
        return RenameJournal();
    auto file = dir + "/" + own_record_stem() + "-" + std::to_string(++counter);
    auto create = [&file] { return Fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)); };
    auto fd = create();
    // Someone may have cleaned out the data folder since start-up.
    if (!fd && errno == ENOENT) {
        make_journal_dir(dir);
        fd = create();
    }
    if (!fd)
        return error_from_io(file, errno);
    RenameJournal journal(file);
    // On disk, with its folder entry, before the first rename it covers.
    int error = write_all(fd.get(), journal_text(rings));
    if (error == 0 && ::fsync(fd.get()) != 0)
        error = errno;
    if (error == 0)
        error = sync_folder(dir);
    if (error != 0)
        return error_from_io(file, error);
    return journal;
}

RenameJournal::RenameJournal(RenameJournal&& other) noexcept : m_file(std::exchange(other.m_file, { })) { }

RenameJournal& RenameJournal::operator=(RenameJournal&& other) noexcept
{
    if (this != &other) {
        if (!m_file.empty())
            ::unlink(m_file.c_str());
        m_file = std::exchange(other.m_file, { });
    }
    return *this;
}

RenameJournal::~RenameJournal()
{
    if (!m_file.empty())
        ::unlink(m_file.c_str());
}

}

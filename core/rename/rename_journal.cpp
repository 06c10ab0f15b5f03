#include "core/rename/rename_journal.h"

#include "core/util/owned_records.h"

#include <mutex>
#include <unistd.h>

namespace korvel::rename {

namespace {

std::mutex dir_mutex;
std::string journal_dir; // Guarded by dir_mutex.

}

void set_rename_journal_dir(std::string dir)
{
    if (!dir.empty())
        make_record_dir(dir);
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
    auto dir = rename_journal_dir();
    if (dir.empty())
        return RenameJournal();
    // On disk, with its folder entry, before the first rename it covers.
    auto file = TRY(write_own_record(dir, journal_text(rings)));
    return RenameJournal(std::move(file));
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

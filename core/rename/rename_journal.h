#pragma once

#include "core/error/result.h"
#include "core/rename/journal_format.h"

#include <span>
#include <string>
#include <vector>

namespace korvel::rename {

// Where journals live (a folder under the program's data folder); set once at start-up. Until
// then no journal is written.
void set_rename_journal_dir(std::string dir);
std::string rename_journal_dir();

// The journal of one running batch, on disk (synced) for as long as this value lives.
class RenameJournal {
public:
    RenameJournal() = default;
    RenameJournal(RenameJournal&& other) noexcept;
    RenameJournal& operator=(RenameJournal&& other) noexcept;
    RenameJournal(RenameJournal const&) = delete;
    RenameJournal& operator=(RenameJournal const&) = delete;
    ~RenameJournal();

    // Writes and syncs the journal of `rings`. With no journal folder set, answers a journal that
    // records nothing.
    static Result<RenameJournal> write(std::span<JournalRing const> rings);

private:
    explicit RenameJournal(std::string file) : m_file(std::move(file)) { }
    std::string m_file;
};

}

#pragma once

#include "core/error/result.h"
#include "core/rename/journal_format.h"
#include "core/util/owned_records.h"

#include <span>
#include <string>
#include <vector>

namespace korvel::rename {

// Where journals live (a folder under the program's data folder); set once at start-up. Until
// then no journal is written.
void set_rename_journal_dir(std::string dir);
RecordFolder const& rename_journals();

// The journal of one running batch, on disk (synced) for as long as this value lives.
class RenameJournal {
public:
    RenameJournal() = default;

    // Writes and syncs the journal of `rings`. With no journal folder set, answers a journal that
    // records nothing.
    static Result<RenameJournal> write(std::span<JournalRing const> rings);

private:
    explicit RenameJournal(OwnedRecord record) : m_record(std::move(record)) { }
    OwnedRecord m_record;
};

}

#pragma once

#include "core/error/result.h"
#include "core/rename/batch_plan.h"

#include <span>
#include <string>
#include <vector>

namespace korvel::rename {

// Items of a batch that take each other's names, or one item that changes only its letter case.
// Closing such a ring puts an item under a name that is neither its old nor its new one for a
// moment (the temporary name, or another item's old name), so the ring is written down first:
// a run killed in between leaves a journal, and the next start finishes the ring.
struct JournalRing {
    std::string temporary;        // Used only where the file system cannot swap two names.
    std::vector<BatchItem> items; // In ring order: each goes to the name of the next.
};

// Where journals live (a folder under the program's data folder); set once at start-up. Until
// then no journal is written.
void set_rename_journal_dir(std::string dir);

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

// Finishes the rings of every journal whose batch's process is gone, so that each of their
// items is under its old or its new name, then removes the journal. Answers how many journals
// it handled.
int recover_rename_journals();

}

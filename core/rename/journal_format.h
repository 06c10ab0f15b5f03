#pragma once

#include "core/rename/batch_plan.h"

#include <optional>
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

// A journal as text: a header line, then per ring its size and temporary name and one line per
// item (device, inode, old and new path), paths in base64 as they may hold any byte but NUL;
// then "end".
std::string journal_text(std::span<JournalRing const> rings);

// None for a text that is not a whole journal.
std::optional<std::vector<JournalRing>> parse_journal(std::string const& text);

}

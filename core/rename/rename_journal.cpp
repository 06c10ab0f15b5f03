#include "core/rename/rename_journal.h"

namespace korvel::rename {

namespace {

RecordFolder& journals()
{
    static RecordFolder folder;
    return folder;
}

}

void set_rename_journal_dir(std::string dir)
{
    journals().set(std::move(dir));
}

RecordFolder const& rename_journals()
{
    return journals();
}

Result<RenameJournal> RenameJournal::write(std::span<JournalRing const> rings)
{
    // On disk, with its folder entry, before the first rename it covers.
    return RenameJournal(TRY(journals().note(journal_text(rings), RecordSync::Yes)));
}

}

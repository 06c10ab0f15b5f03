#pragma once

#include "core/error/result.h"
#include "core/util/owned_records.h"

#include <string>

namespace korvel {

// A record, one small file per entry in a folder under the program's data folder, of the local
// folders that running jobs write part names into. The next start removes the part names that a
// run which is gone left there, and only those.
class PartFolders {
public:
    // Where the record lives; set once at start-up. Until then nothing is recorded.
    static void set_record_dir(std::string dir);

    // Records `folder`, whatever bytes its name holds, for as long as the returned value lives,
    // synced before anything is written under a part name there. When the record cannot be
    // written (the data folder is full or gone) answers that error, naming the record's file: a
    // part written without it could outlive a kill for good.
    using Entry = OwnedRecord;
    static Result<Entry> note(std::string const& folder);

    // Removes, in every recorded folder whose writer is no longer running, the part names that
    // writer made, then its record. Answers how many items it removed.
    static int remove_leftovers();
};

}

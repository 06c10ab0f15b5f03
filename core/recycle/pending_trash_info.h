#pragma once

#include "core/error/result.h"
#include "core/util/owned_records.h"

#include <string>

namespace korvel::recycle {

// A note, under the program's data folder, of each ".trashinfo" file this run is about to reserve,
// kept until the item has moved into the trash or the reservation is given up. A run killed in
// between leaves its note, and the next start removes the ".trashinfo" file the note names when
// its trash holds no item under that name and the file holds the text the note says it was to get
// (or a beginning of it, when the kill came while it was written). A record that another program
// wrote, and one whose item arrived, stay.
class PendingTrashInfo {
public:
    // Where the notes live; set once at start-up. Until then nothing is noted.
    static void set_record_dir(std::string dir);

    // Notes "info/{name}.trashinfo" of the trash folder `trash` with the `text` it is to get, for
    // as long as the returned value lives. Not synced: a kill leaves it, which is all it is for,
    // and a sync per trashed item would cost more than the trashing. Fails, naming the note's file,
    // when it cannot be written.
    static Result<OwnedRecord> note(std::string const& trash, std::string const& name, std::string const& text);

    // Removes the records that runs which are gone left without their items, and those runs'
    // notes. A note whose trash cannot be opened (a volume not mounted now) stays for a later
    // start. Answers how many records it removed.
    static int remove_leftovers();
};

}

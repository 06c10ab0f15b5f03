#include "core/util/part_folders.h"

#include "core/ops/item_at.h"
#include "core/util/fd.h"
#include "core/util/owned_records.h"
#include "core/util/part_name.h"

#include <fcntl.h>
#include <unistd.h>

namespace korvel {

namespace {

RecordFolder& records()
{
    static RecordFolder folder;
    return folder;
}

// A record holds its folder followed by a NUL, which no path holds; those of earlier versions
// hold the folder alone.
constexpr std::size_t record_limit = 1024 * 1024;

// Removes the part names that `owner` made directly inside `folder`; nothing else.
int remove_parts_of(std::string const& folder, RecordOwner const& owner)
{
    int removed = 0;
    // Opened once: a link swapped in for the folder is never followed.
    Fd at(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!at)
        return 0;
    for (auto const& name : names_in(folder)) {
        if (part_name_stem(name) != std::string_view(owner.stem))
            continue;
        // The part is the dead run's own: its read-only folders do not keep it.
        ops::ItemAt part { at.get(), name, folder + "/" + name };
        if (!ops::remove_tree_at(part, ops::MakeWritable::Yes).is_error())
            ++removed;
    }
    return removed;
}

}

void PartFolders::set_record_dir(std::string dir)
{
    records().set(std::move(dir));
}

Result<PartFolders::Entry> PartFolders::note(std::string const& folder)
{
    if (folder.empty())
        return Entry();
    // On disk before anything is written under a part name it covers.
    return records().note(std::string_view(folder.c_str(), folder.size() + 1), RecordSync::Yes);
}

int PartFolders::remove_leftovers()
{
    int removed = 0;
    records().clear_ended(record_limit, [&removed](RecordOwner const& owner, std::string folder) {
        if (auto end = folder.find('\0'); end != std::string::npos)
            folder.resize(end);
        if (!folder.empty() && folder.front() == '/')
            removed += remove_parts_of(folder, owner);
        return RecordFolder::Keep::No;
    });
    return removed;
}

}

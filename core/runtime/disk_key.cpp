#include "core/runtime/disk_key.h"

#include "core/places/mount_index.h"
#include "core/util/utf8.h"

namespace korvel {

DiskKey DiskKey::of(std::string_view location)
{
    DiskKey key;
    key.m_disk = places::MountIndex::of_process().disk_of(location);
    key.m_location = location;
    return key;
}

Error DiskKey::not_answering() const
{
    return Error::other("The disk holding \u201C" + lossy_utf8(m_location) + "\u201D is not answering");
}

}

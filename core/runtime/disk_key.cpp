#include "core/runtime/disk_key.h"

#include "core/places/mount_index.h"
#include "core/util/path.h"
#include "core/util/utf8.h"

#include <utility>

namespace korvel {

DiskKey DiskKey::of(std::string_view location, LastLink last)
{
    DiskKey key;
    key.m_disk = places::MountIndex::of_process().disk_of(location);
    key.m_location = location;
    key.m_last = last;
    return key;
}

bool DiskKey::walk_on()
{
    if (m_settled || m_disk.empty())
        return true;
    if (!m_walk) {
        // A relative location is read from wherever the working folder is; it keeps its text's key.
        if (m_location.empty() || m_location.front() != '/' || has_nul(m_location) || PathWalk::has_no_links(m_location, m_last))
            return settle();
        m_walk.emplace(m_location);
    }
    auto table = places::MountIndex::of_process().table();
    auto& walk = *m_walk;
    for (;;) {
        while (!walk.at_end() && (walk.next() == ".." || table->is_known_folder(walk.ahead())))
            walk.pass();
        if (auto disk = table->disk_of(walk.reached()); disk != m_disk) {
            m_disk = std::move(disk);
            m_rest_may_be_plain = true;
            return false;
        }
        if (walk.at_end())
            return settle();
        // Past a link or on a new disk, the rest of the way often holds no other link.
        if (std::exchange(m_rest_may_be_plain, false) && walk.take_rest(m_last))
            return settle();
        switch (walk.step(m_last, PathWalk::Mounts::Stop)) {
        case PathWalk::Step::Entered:
            continue;
        case PathWalk::Step::Followed:
            m_rest_may_be_plain = true;
            continue;
        case PathWalk::Step::Crossed:
            // Mounted since the table was read: a disk all the same, entered no further.
            m_disk = walk.reached();
            settle();
            return false;
        case PathWalk::Step::Reached:
        case PathWalk::Step::Stopped:
            return settle();
        }
    }
}

bool DiskKey::settle()
{
    m_settled = true;
    m_walk.reset();
    return true;
}

Error DiskKey::not_answering() const
{
    return Error::other("The disk holding \u201C" + lossy_utf8(m_location) + "\u201D is not answering");
}

}

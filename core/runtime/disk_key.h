#pragma once

#include "core/error/error.h"
#include "core/util/path_walk.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// The disk a blocking call waits on. The blocking pool holds the calls of a disk that stops
// answering (a frozen network share) with each other, so that they never take the threads that
// the calls on other disks need.
//
// That is the disk where the call's location really lands, which links on its way may put on
// another disk than the one its text names (~/nas leading to a network mount). The way is found
// without a call that could wait on another disk: the key starts at the disk its text names (by
// the mount table, places::MountIndex), and walks on from there (walk_on) among the calls of
// each disk it reads, one name at a time, taking mount points by the table alone; a disk it has
// to enter takes the rest of the walk among its own calls. So a look-up that hangs holds only the
// disk it asks, and a link inside a frozen disk is never read from another's calls.
class DiskKey {
public:
    using LastLink = PathWalk::LastLink;

    // The disk that `location`, a local path, names by its text: where its walk starts. A call on
    // the item itself (removing or moving a link) keeps the last link; every other call follows it.
    static DiskKey of(std::string_view location, LastLink last = LastLink::Followed);
    // A call that waits on no disk (a system tool, D-Bus, the network): never held.
    static DiskKey none() { return DiskKey(); }

    // The mount point, or a GVfs share's folder; empty for none.
    std::string const& disk() const { return m_disk; }

    // Walks on along the location's way, on a thread among the calls of disk(): true once the
    // call is where it lands (or where its way cannot be read on: a missing name, too many
    // links); false when the way goes on into another disk, which disk() names now, among whose
    // calls the walk goes on.
    bool walk_on();

    // What a call answers when its disk has stopped answering and its queue is full.
    Error not_answering() const;

private:
    bool settle();

    std::string m_disk;
    std::string m_location;
    LastLink m_last { LastLink::Followed };
    std::optional<PathWalk> m_walk;
    bool m_rest_may_be_plain { false };
    bool m_settled { false };
};

}

#pragma once

#include "core/error/error.h"

#include <string>
#include <string_view>

namespace korvel {

// The disk a blocking call waits on. The blocking pool holds the calls of a disk that stops
// answering (a frozen network share) with each other, so that they never take the threads that
// the calls on other disks need.
class DiskKey {
public:
    // The disk holding `location`, a local path, by the mount table (places::MountIndex): found
    // from the text alone, never by a call on the location, which may be what hangs.
    static DiskKey of(std::string_view location);
    // A call that waits on no disk (a system tool, D-Bus, the network): never held.
    static DiskKey none() { return DiskKey(); }

    // The mount point, or a GVfs share's folder; empty for none.
    std::string const& disk() const { return m_disk; }

    // What a call answers when its disk has stopped answering and its queue is full.
    Error not_answering() const;

private:
    std::string m_disk;
    std::string m_location;
};

}

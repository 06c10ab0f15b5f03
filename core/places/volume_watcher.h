#pragma once

#include "core/places/mount_table.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace korvel::places {

// Keeps the mount paths of the volumes last seen and tells when they change.
class VolumePoller {
public:
    using Source = std::function<std::vector<Mount>()>;

    // The first list is taken here, so whatever is mounted now is never reported.
    explicit VolumePoller(Source source = [] { return read_mounts(); });

    // Takes the list again; true when the paths or their order differ from the kept list, which
    // is then replaced.
    bool poll();

    std::vector<std::string> const& kept() const { return m_kept; }

private:
    std::vector<std::string> current() const;

    Source m_source;
    std::vector<std::string> m_kept;
};

// The body of the "korvel-volumes" thread: polls every `interval` and calls `changed` after each
// difference. Never returns.
[[noreturn]] void watch_volumes(std::function<void()> changed,
    std::chrono::milliseconds interval = std::chrono::seconds(2));

}

#pragma once

#include "core/places/places.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace korvel::places {

// Keeps the mount paths of the volumes last seen and tells when they change.
class VolumePoller {
public:
    // The mount table and GVfs's shares as they are now. It must answer without reading any
    // mount's folder: a frozen share would hold the poller and every later mount with it.
    using Source = std::function<MountList()>;

    // The first list is taken here, so whatever is mounted now is never reported.
    explicit VolumePoller(Source source);

    // Takes the list again; true when the paths or their order differ from the kept list, which
    // is then replaced. A list whose shares GVfs did not give in time tells nothing.
    bool poll();

    std::vector<std::string> const& kept() const { return m_kept; }

private:
    Source m_source;
    std::vector<std::string> m_kept;
};

// The body of the "korvel-volumes" thread: polls `source` every `interval` and calls `changed`
// after each difference. Never returns.
[[noreturn]] void watch_volumes(VolumePoller::Source source, std::function<void()> changed,
    std::chrono::milliseconds interval = std::chrono::seconds(2));

}

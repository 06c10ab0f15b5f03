#include "core/places/volume_watcher.h"

#include "core/places/places.h"

#include <thread>

namespace korvel::places {

VolumePoller::VolumePoller(Source source)
    : m_source(std::move(source))
{
    m_kept = current();
}

std::vector<std::string> VolumePoller::current() const
{
    std::vector<std::string> paths;
    for (auto const& volume : volumes_from(m_source(), false))
        paths.push_back(volume.path);
    return paths;
}

bool VolumePoller::poll()
{
    auto paths = current();
    if (paths == m_kept)
        return false;
    m_kept = std::move(paths);
    return true;
}

void watch_volumes(std::function<void()> changed, std::chrono::milliseconds interval)
{
    VolumePoller poller;
    for (;;) {
        // sleep_for goes on after a signal for the time that is left.
        std::this_thread::sleep_for(interval);
        if (poller.poll())
            changed();
    }
}

}

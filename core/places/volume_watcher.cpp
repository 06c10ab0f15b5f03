#include "core/places/volume_watcher.h"

#include <thread>

namespace korvel::places {

namespace {

std::vector<std::string> paths_of(MountList list)
{
    std::vector<std::string> paths;
    for (auto const& volume : volumes_from(std::move(list)))
        paths.push_back(volume.path);
    return paths;
}

}

VolumePoller::VolumePoller(Source source)
    : m_source(std::move(source))
{
    m_kept = paths_of(m_source());
}

bool VolumePoller::poll()
{
    auto list = m_source();
    // Shares GVfs did not list in time are no unmount.
    if (!list.shares)
        return false;
    auto paths = paths_of(std::move(list));
    if (paths == m_kept)
        return false;
    m_kept = std::move(paths);
    return true;
}

void watch_volumes(VolumePoller::Source source, std::function<void()> changed, std::chrono::milliseconds interval)
{
    VolumePoller poller(std::move(source));
    for (;;) {
        // sleep_for goes on after a signal for the time that is left.
        std::this_thread::sleep_for(interval);
        if (poller.poll())
            changed();
    }
}

}

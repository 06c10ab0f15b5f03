#include "core/watch/debounced_watcher.h"

#include "core/util/fd.h"

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace korvel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t watch_mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO
    | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string system_text(int code)
{
    return IoError::from_errno(code).description();
}

}

struct DebouncedWatcher::State {
    Fd inotify;
    Fd wake; // An eventfd that ends the thread.
    std::chrono::milliseconds debounce;
    Handler handler;

    std::mutex lock;
    // One inotify watch descriptor per folder inode; several paths to one inode share it.
    struct Watch {
        std::string folder;
        int references { 0 };
    };
    std::map<int, Watch> watches;
    std::map<std::string, int> descriptor_of_path;
    // What changed since the open window began, and the folders whose watch the kernel ended.
    std::optional<Clock::time_point> window_start;
    std::set<std::string> pending;
    std::vector<std::string> gone;

    std::thread thread;

    void run();
    void read_events();
    void note(std::string path, Clock::time_point now)
    {
        if (!window_start)
            window_start = now;
        pending.insert(std::move(path));
    }
    std::optional<WatchBatch> take_due(Clock::time_point now);
    int wait_ms(Clock::time_point now);
};

Result<std::unique_ptr<DebouncedWatcher>> DebouncedWatcher::create(std::chrono::milliseconds debounce, Handler handler)
{
    auto state = std::make_shared<State>();
    state->inotify = Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!state->inotify)
        return Error::other(system_text(errno));
    state->wake = Fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!state->wake)
        return Error::other(system_text(errno));
    state->debounce = debounce;
    state->handler = std::move(handler);
    try {
        state->thread = std::thread([state] { state->run(); });
    } catch (std::system_error const& failure) {
        return Error::other(failure.what());
    }
    return std::unique_ptr<DebouncedWatcher>(new DebouncedWatcher(std::move(state)));
}

DebouncedWatcher::~DebouncedWatcher()
{
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_state->wake.get(), &one, sizeof one);
    if (m_state->thread.joinable())
        m_state->thread.join();
}

Result<void> DebouncedWatcher::watch(std::string const& folder)
{
    std::lock_guard guard(m_state->lock);
    int descriptor = ::inotify_add_watch(m_state->inotify.get(), folder.c_str(), watch_mask);
    if (descriptor < 0)
        return Error::other(system_text(errno));
    auto& watch = m_state->watches[descriptor];
    if (watch.references == 0)
        watch.folder = folder;
    ++watch.references;
    m_state->descriptor_of_path[folder] = descriptor;
    return { };
}

void DebouncedWatcher::unwatch(std::string const& folder)
{
    std::lock_guard guard(m_state->lock);
    auto found = m_state->descriptor_of_path.find(folder);
    if (found == m_state->descriptor_of_path.end())
        return;
    int descriptor = found->second;
    m_state->descriptor_of_path.erase(found);
    auto watch = m_state->watches.find(descriptor);
    if (watch == m_state->watches.end())
        return;
    if (--watch->second.references > 0)
        return;
    m_state->watches.erase(watch);
    // The watch may already be gone (its folder was deleted); that failure means nothing.
    ::inotify_rm_watch(m_state->inotify.get(), descriptor);
}

void DebouncedWatcher::State::run()
{
    for (;;) {
        pollfd fds[2] = { { inotify.get(), POLLIN, 0 }, { wake.get(), POLLIN, 0 } };
        int timeout;
        {
            std::lock_guard guard(lock);
            timeout = wait_ms(Clock::now());
        }
        int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) {
            handler({ { }, system_text(errno) });
            return;
        }
        if (fds[1].revents)
            return;
        if (ready > 0 && fds[0].revents)
            read_events();
        std::optional<WatchBatch> batch;
        {
            std::lock_guard guard(lock);
            batch = take_due(Clock::now());
        }
        if (batch)
            handler(std::move(*batch));
    }
}

void DebouncedWatcher::State::read_events()
{
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        auto count = ::read(inotify.get(), buffer, sizeof buffer);
        if (count <= 0)
            return;
        auto now = Clock::now();
        std::lock_guard guard(lock);
        for (char* at = buffer; at < buffer + count;) {
            auto* event = reinterpret_cast<inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: every watched folder may have changed.
                for (auto const& [descriptor, watch] : watches)
                    note(watch.folder, now);
                continue;
            }
            auto watch = watches.find(event->wd);
            if (watch == watches.end())
                continue;
            std::string folder = watch->second.folder;
            if (event->mask & IN_IGNORED) {
                // The folder is gone and the kernel dropped its watch; unwatch finds nothing to remove.
                for (auto it = descriptor_of_path.begin(); it != descriptor_of_path.end();) {
                    it = it->second == event->wd ? descriptor_of_path.erase(it) : std::next(it);
                }
                watches.erase(watch);
                gone.push_back(folder);
                note(folder, now);
                continue;
            }
            if (event->len > 0 && event->name[0] != '\0')
                note(folder + "/" + event->name, now);
            else
                note(folder, now);
        }
        // A burst that never lets up must not hold back the window that has closed meanwhile.
        if (window_start && now - *window_start >= debounce)
            return;
    }
}

std::optional<WatchBatch> DebouncedWatcher::State::take_due(Clock::time_point now)
{
    if (!window_start || now - *window_start < debounce)
        return std::nullopt;
    WatchBatch batch;
    batch.paths.assign(std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.end()));
    batch.gone = std::move(gone);
    pending.clear();
    gone.clear();
    window_start.reset();
    return batch;
}

int DebouncedWatcher::State::wait_ms(Clock::time_point now)
{
    if (!window_start)
        return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*window_start + debounce - now).count();
    return static_cast<int>(std::clamp<long long>(left + 1, 0, INT_MAX));
}

}

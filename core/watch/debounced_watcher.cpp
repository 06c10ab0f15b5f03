#include "core/watch/debounced_watcher.h"

#include "core/util/fd.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace korvel {

namespace {

using Clock = std::chrono::steady_clock;

// Far below the kernel's queue of 16,384 events even for a writer that makes 100,000 files a second.
constexpr int drain_every_ms = 20;

constexpr std::uint32_t watch_mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO
    | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Only what changes which item a name stands for: folders on the way of a path see much else.
constexpr std::uint32_t entry_mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF
    | IN_MOVE_SELF | IN_ONLYDIR;

std::string system_text(int code)
{
    return IoError::from_errno(code).description();
}

// The system watches that ended while watches were asked for without the lock. The kernel gives
// every new watch a number not in use, so the number an add answers is the watch it made or
// found, unless that watch ended after the add began: such an end is kept here until every add
// that began before it is done.
class Ends {
public:
    std::uint64_t begin_add()
    {
        m_adding.insert(m_epoch);
        return m_epoch;
    }
    // Whether the watch `descriptor` ended after the add that began at `start` did.
    bool ended_since(int descriptor, std::uint64_t start) const
    {
        auto found = m_ends.find(descriptor);
        return found != m_ends.end() && found->second > start;
    }
    void finish_add(std::uint64_t start)
    {
        m_adding.erase(m_adding.find(start));
        std::erase_if(m_ends, [&](auto const& end) { return m_adding.empty() || end.second <= *m_adding.begin(); });
    }
    bool adding() const { return !m_adding.empty(); }
    void ended(int descriptor)
    {
        if (adding())
            m_ends[descriptor] = ++m_epoch;
    }

private:
    std::uint64_t m_epoch { 0 };
    std::map<int, std::uint64_t> m_ends;
    std::multiset<std::uint64_t> m_adding;
};

// One inotify instance: per system watch, the holds taken on it, counted by `Key`, and a generation
// that tells it from a later watch the kernel gave the same number. Used under the watcher's lock.
template<typename Key>
struct Queue {
    struct Watch {
        std::uint64_t generation { 0 };
        std::map<Key, int> holds;
    };
    Fd fd;
    std::map<int, Watch> watches;
    Ends ends;
    std::uint64_t generations { 0 };

    // One more hold `key` on the watch `descriptor`; answers the watch's generation.
    std::uint64_t take(int descriptor, Key const& key)
    {
        auto [watch, made] = watches.try_emplace(descriptor);
        if (made)
            watch->second.generation = ++generations;
        ++watch->second.holds[key];
        return watch->second.generation;
    }
    // Gives back one hold `key` on the watch `descriptor`; the system watch goes with its last.
    // One whose watch ended already (its folder went), or of a later watch under the same number,
    // changes nothing.
    void give_back(int descriptor, std::uint64_t generation, Key const& key)
    {
        auto watch = watches.find(descriptor);
        if (watch == watches.end() || watch->second.generation != generation)
            return;
        auto& holds = watch->second.holds;
        auto hold = holds.find(key);
        if (hold == holds.end() || --hold->second > 0)
            return;
        holds.erase(hold);
        if (holds.empty()) {
            watches.erase(watch);
            remove(descriptor);
        }
    }
    void remove(int descriptor)
    {
        ::inotify_rm_watch(fd.get(), descriptor);
        ends.ended(descriptor);
    }
    void remove_all()
    {
        for (auto const& [descriptor, watch] : watches)
            remove(descriptor);
        watches.clear();
    }
};

}

struct DebouncedWatcher::State {
    Fd wake; // An eventfd that ends the thread.
    std::chrono::milliseconds debounce;
    Handler handler;

    mutable std::mutex lock;
    // One watch per folder inode; the paths that lead to it share it, each with the holds taken
    // under it.
    Queue<std::string> folders;
    // The folders on the way of paths, in an instance of their own: the kernel keeps one watch
    // per folder and instance, so neither kind's mask or end touches the other's. Their holds are
    // counted by entry name and route.
    Queue<std::pair<std::string, std::string>> entries;
    bool stopped { false };
    // What changed since the open window began, and the folders whose watch the kernel ended.
    std::optional<Clock::time_point> window_start;
    std::set<std::string> pending;
    std::vector<std::string> gone;
    std::set<std::string> pending_routes;

    std::thread thread;

    void run();
    // Both answer whether the way's queue (or this one) held events.
    bool read_events();
    using Note = void (State::*)(inotify_event const& event, Clock::time_point now);
    bool drain(int queue, Note note);
    void note_folder_event(inotify_event const& event, Clock::time_point now);
    void note_entry_event(inotify_event const& event, Clock::time_point now);
    void note(std::string path, Clock::time_point now)
    {
        if (!window_start)
            window_start = now;
        pending.insert(std::move(path));
    }
    void note_route(std::string const& route, Clock::time_point now)
    {
        if (!window_start)
            window_start = now;
        pending_routes.insert(route);
    }
    template<typename Key>
    Result<int> add(Queue<Key>& queue, std::string const& target, std::uint32_t mask,
        std::unique_lock<std::mutex>& guard);
    enum class Ended { ByTheSystem, Here };
    void end_watch(int descriptor, Ended ended, Clock::time_point now);
    std::optional<WatchBatch> take_due(Clock::time_point now);
    int wait_ms(Clock::time_point now);
};

Result<std::unique_ptr<DebouncedWatcher>> DebouncedWatcher::create(std::chrono::milliseconds debounce, Handler handler)
{
    auto state = std::make_shared<State>();
    state->folders.fd = Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!state->folders.fd)
        return Error::other(system_text(errno));
    state->entries.fd = Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!state->entries.fd)
        return Error::other(system_text(errno));
    state->wake = Fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!state->wake)
        return Error::other(system_text(errno));
    state->debounce = debounce;
    state->handler = std::move(handler);
    try {
        state->thread = std::thread([state] { state->run(); });
        // Named here, so that it has its name from the moment the watcher exists.
        ::pthread_setname_np(state->thread.native_handle(), "korvel-watch");
    } catch (std::system_error const& failure) {
        return Error::other(failure.what());
    }
    return std::unique_ptr<DebouncedWatcher>(new DebouncedWatcher(std::move(state)));
}

DebouncedWatcher::~DebouncedWatcher()
{
    stop();
}

void DebouncedWatcher::stop()
{
    if (m_state->thread.joinable()) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(m_state->wake.get(), &one, sizeof one);
        m_state->thread.join();
    }
    std::lock_guard guard(m_state->lock);
    m_state->stopped = true;
    m_state->folders.remove_all();
    m_state->entries.remove_all();
}

// Adds a watch of `target` to `queue` with the lock let go, since the kernel looks the path up
// and a file system that no longer answers may hold that for good, and answers its descriptor
// with the lock taken again. A watch that ended while it was asked for (by the system, or by the
// last hold given back meanwhile) is asked for again.
template<typename Key>
Result<int> DebouncedWatcher::State::add(Queue<Key>& queue, std::string const& target, std::uint32_t mask,
    std::unique_lock<std::mutex>& guard)
{
    auto& ends = queue.ends;
    for (;;) {
        guard.lock();
        if (stopped)
            return Error::other("The folder watcher has stopped");
        auto start = ends.begin_add();
        guard.unlock();
        int descriptor = ::inotify_add_watch(queue.fd.get(), target.c_str(), mask);
        int code = errno;
        guard.lock();
        bool ended = descriptor >= 0 && ends.ended_since(descriptor, start);
        ends.finish_add(start);
        if (descriptor < 0)
            return Error::other(system_text(code));
        if (stopped) {
            ::inotify_rm_watch(queue.fd.get(), descriptor);
            return Error::other("The folder watcher has stopped");
        }
        if (!ended)
            return descriptor;
        guard.unlock();
    }
}

Result<FolderWatch> DebouncedWatcher::watch(std::string const& folder)
{
    std::unique_lock guard(m_state->lock, std::defer_lock);
    auto descriptor = TRY(m_state->add(m_state->folders, folder, watch_mask, guard));
    return FolderWatch { descriptor, m_state->folders.take(descriptor, folder), folder };
}

void DebouncedWatcher::unwatch(FolderWatch const& held)
{
    std::lock_guard guard(m_state->lock);
    m_state->folders.give_back(held.descriptor, held.generation, held.path);
}

bool DebouncedWatcher::holds(FolderWatch const& held) const
{
    std::lock_guard guard(m_state->lock);
    auto& watches = m_state->folders.watches;
    auto watch = watches.find(held.descriptor);
    return watch != watches.end() && watch->second.generation == held.generation
        && watch->second.holds.contains(held.path);
}

Result<EntryWatch> DebouncedWatcher::watch_entry(int folder, std::string const& name, std::string const& route)
{
    // Through the descriptor's own link, so the watch is on the very folder the caller opened and
    // its path is not looked up again.
    auto opened = "/proc/self/fd/" + std::to_string(folder);
    std::unique_lock guard(m_state->lock, std::defer_lock);
    auto descriptor = TRY(m_state->add(m_state->entries, opened, entry_mask, guard));
    return EntryWatch { descriptor, m_state->entries.take(descriptor, std::pair { name, route }), name, route };
}

void DebouncedWatcher::unwatch_entry(EntryWatch const& held)
{
    std::lock_guard guard(m_state->lock);
    m_state->entries.give_back(held.descriptor, held.generation, std::pair { held.name, held.route });
}

// The folder is no longer at its paths (removed or moved away): every path of the watch is gone,
// and what the old folder does from now on is reported under none of them.
void DebouncedWatcher::State::end_watch(int descriptor, Ended ended, Clock::time_point now)
{
    auto watch = folders.watches.find(descriptor);
    if (watch != folders.watches.end()) {
        for (auto const& [path, holds] : watch->second.holds) {
            gone.push_back(path);
            note(path, now);
        }
        folders.watches.erase(watch);
    }
    // After IN_IGNORED the kernel has dropped it already, and its number may be given again. One
    // that no hold knows may still be an add's under way, which then asks again.
    if (ended == Ended::Here)
        folders.remove(descriptor);
    else
        folders.ends.ended(descriptor);
}

void DebouncedWatcher::State::run()
{
    // The folders on the way of paths see every name made beside the ones taken there, which
    // mostly opens no window: after such events their queue rests a while, so a burst of them
    // wakes this thread now and then rather than at every event.
    Clock::time_point entries_rest_until { };
    for (;;) {
        // While a window is open its changes go out together anyway, so the queue is drained now
        // and then rather than at every event: a burst's writer then never has to wake this
        // thread, and each read takes many events.
        bool window_open;
        int timeout;
        auto now = Clock::now();
        {
            std::lock_guard guard(lock);
            window_open = window_start.has_value();
            timeout = wait_ms(now);
        }
        bool entries_rest = now < entries_rest_until;
        pollfd fds[3] = { { wake.get(), POLLIN, 0 }, { folders.fd.get(), POLLIN, 0 }, { entries.fd.get(), POLLIN, 0 } };
        if (window_open) {
            timeout = std::min(timeout, drain_every_ms);
        } else if (entries_rest) {
            auto rest = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(entries_rest_until - now).count()) + 1;
            timeout = timeout < 0 ? rest : std::min(timeout, rest);
        }
        int ready = ::poll(fds, window_open ? 1 : entries_rest ? 2 : 3, timeout);
        if (ready < 0 && errno != EINTR) {
            handler({ { }, system_text(errno) });
            return;
        }
        if (fds[0].revents)
            return;
        if ((window_open || (ready > 0 && (fds[1].revents || fds[2].revents))) && read_events())
            entries_rest_until = Clock::now() + std::chrono::milliseconds(drain_every_ms);
        std::optional<WatchBatch> batch;
        {
            std::lock_guard guard(lock);
            batch = take_due(Clock::now());
        }
        if (batch)
            handler(std::move(*batch));
    }
}

bool DebouncedWatcher::State::read_events()
{
    drain(folders.fd.get(), &State::note_folder_event);
    return drain(entries.fd.get(), &State::note_entry_event);
}

bool DebouncedWatcher::State::drain(int queue, Note note)
{
    alignas(inotify_event) char buffer[64 * 1024];
    for (bool read = false;; read = true) {
        auto count = ::read(queue, buffer, sizeof buffer);
        if (count <= 0)
            return read;
        auto now = Clock::now();
        std::lock_guard guard(lock);
        for (char* at = buffer; at < buffer + count;) {
            auto* event = reinterpret_cast<inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            (this->*note)(*event, now);
        }
        // A burst that never lets up must not hold back the window that has closed meanwhile.
        if (window_start && now - *window_start >= debounce)
            return true;
    }
}

void DebouncedWatcher::State::note_folder_event(inotify_event const& event, Clock::time_point now)
{
    if (event.mask & IN_Q_OVERFLOW) {
        // Events were lost: every watched folder may have changed.
        for (auto const& [descriptor, watch] : folders.watches) {
            for (auto const& [path, holds] : watch.holds)
                note(path, now);
        }
        return;
    }
    // Removed, or moved away (mv b b.old && mkdir b): inotify follows the inode, so the watch
    // must not go on under the old path; the owner watches the path again.
    if (event.mask & (IN_IGNORED | IN_MOVE_SELF)) {
        if (folders.watches.contains(event.wd) || folders.ends.adding())
            end_watch(event.wd, event.mask & IN_IGNORED ? Ended::ByTheSystem : Ended::Here, now);
        return;
    }
    auto watch = folders.watches.find(event.wd);
    if (watch == folders.watches.end())
        return;
    for (auto const& [path, holds] : watch->second.holds) {
        if (event.len > 0 && event.name[0] != '\0')
            note(path + "/" + event.name, now);
        else
            note(path, now);
    }
}

void DebouncedWatcher::State::note_entry_event(inotify_event const& event, Clock::time_point now)
{
    if (event.mask & IN_Q_OVERFLOW) {
        for (auto const& [descriptor, folder] : entries.watches) {
            for (auto const& [hold, count] : folder.holds)
                note_route(hold.second, now);
        }
        return;
    }
    bool went = event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT);
    // A hold asked for meanwhile asks again.
    if (went)
        entries.ends.ended(event.wd);
    auto folder = entries.watches.find(event.wd);
    if (folder == entries.watches.end())
        return;
    auto const& holds = folder->second.holds;
    if (went) {
        // The folder itself went: every name held in it may lead elsewhere.
        for (auto const& [hold, count] : holds)
            note_route(hold.second, now);
        if (event.mask & IN_IGNORED)
            entries.watches.erase(folder);
        return;
    }
    std::string name(event.len > 0 ? event.name : "");
    for (auto hold = holds.lower_bound({ name, std::string() }); hold != holds.end() && hold->first.first == name; ++hold)
        note_route(hold->first.second, now);
}

std::optional<WatchBatch> DebouncedWatcher::State::take_due(Clock::time_point now)
{
    if (!window_start || now - *window_start < debounce)
        return std::nullopt;
    WatchBatch batch;
    batch.paths.assign(std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.end()));
    batch.gone = std::move(gone);
    batch.routes.assign(std::make_move_iterator(pending_routes.begin()), std::make_move_iterator(pending_routes.end()));
    pending.clear();
    gone.clear();
    pending_routes.clear();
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

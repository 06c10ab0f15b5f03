#include "core/util/thread_set.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

namespace korvel {

struct ThreadSet::State {
    struct Entry {
        std::thread thread;
        bool returned { false };
    };

    // Joins the entries whose body has returned; called with `mutex` held.
    void join_returned()
    {
        for (auto it = entries.begin(); it != entries.end();) {
            if (!it->returned) {
                ++it;
                continue;
            }
            if (it->thread.joinable())
                it->thread.join();
            it = entries.erase(it);
        }
    }

    std::size_t running_locked() const
    {
        std::size_t count = 0;
        for (auto const& entry : entries)
            count += entry.returned ? 0 : 1;
        return count;
    }

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::list<Entry> entries; // A list, so that an entry stays put while its thread runs.
};

ThreadSet::ThreadSet()
    : m_state(std::make_shared<State>())
{
}

ThreadSet::~ThreadSet()
{
    std::lock_guard lock(m_state->mutex);
    m_state->join_returned();
    for (auto& entry : m_state->entries)
        entry.thread.detach();
}

void ThreadSet::start(std::function<void()> body)
{
    std::lock_guard lock(m_state->mutex);
    m_state->join_returned();
    auto& entry = m_state->entries.emplace_back();
    auto state = m_state;
    auto* slot = &entry;
    try {
        // The thread waits for `mutex` before it marks its entry, so the entry is complete by then.
        entry.thread = std::thread([state, slot, body = std::move(body)]() mutable {
            // What the body holds goes before the thread counts as returned.
            std::exchange(body, nullptr)();
            std::lock_guard returned(state->mutex);
            slot->returned = true;
            // Under the lock: once it is released, this thread never touches the set again.
            state->changed.notify_all();
        });
    } catch (...) {
        m_state->entries.pop_back();
        throw;
    }
}

bool ThreadSet::join_all(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_state->mutex);
    bool all = m_state->changed.wait_for(lock, timeout, [&] { return m_state->running_locked() == 0; });
    m_state->join_returned();
    return all;
}

std::size_t ThreadSet::running() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->running_locked();
}

}

#include "core/runtime/blocking_pool.h"

#include <cstdio>
#include <exception>
#include <system_error>

namespace korvel {

BlockingPool::BlockingPool(Shape shape)
    : m_shape(shape)
{
    m_watcher = std::thread([this] { watch(); });
}

BlockingPool::~BlockingPool()
{
    std::deque<std::unique_ptr<Task>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        dropped.swap(m_tasks);
    }
    m_work_ready.notify_all();
    m_watch.notify_all();
    m_watcher.join();
    std::unique_lock lock(m_mutex);
    m_work_ready.wait(lock, [this] { return m_workers.empty(); });
    reap_finished(lock);
    lock.unlock();
    dropped.clear();
    shutdown();
    destroy();
}

std::size_t BlockingPool::thread_count() const
{
    std::lock_guard lock(m_mutex);
    return m_workers.size();
}

void BlockingPool::push(std::unique_ptr<Task> task)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_tasks.push_back(std::move(task));
        if (m_tasks.size() > m_idle) {
            if (m_workers.size() < m_shape.size)
                grow_locked(Clock::now());
            // The first task that no thread is free for: the watcher stands another in for a
            // thread held too long, and goes on looking while tasks wait.
            if (m_tasks.size() == m_idle + 1)
                m_watch.notify_one();
        }
    }
    m_work_ready.notify_one();
}

void BlockingPool::work(std::list<Worker>::iterator self)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_work_ready.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
        if (m_stopping) {
            --m_idle;
            break;
        }
        auto task = std::move(m_tasks.front());
        m_tasks.pop_front();
        --m_idle;
        self->busy_since = Clock::now();
        lock.unlock();
        try {
            task->run();
        } catch (std::exception const& failure) {
            std::fprintf(stderr, "korvel: a background task failed: %s\n", failure.what());
        } catch (...) {
            std::fprintf(stderr, "korvel: a background task failed\n");
        }
        task.reset();
        lock.lock();
        self->busy_since.reset();
        // A thread that came to stand in for this one while it was held stays; this one leaves,
        // unless a task waits for it.
        if (m_workers.size() - held_locked(Clock::now()) > m_shape.size && m_tasks.size() <= m_idle)
            break;
        ++m_idle;
    }
    // The watcher joins this thread, which touches nothing of the pool once the lock is let go.
    m_finished.splice(m_finished.end(), m_workers, self);
    m_watch.notify_one();
    m_work_ready.notify_all();
}

void BlockingPool::watch()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Lets the lock go while it joins: everything it looks at is looked at afterwards.
        reap_finished(lock);
        if (m_stopping)
            return;
        auto now = Clock::now();
        grow_locked(now);
        auto next = m_tasks.size() > m_idle ? next_held_locked(now) : std::nullopt;
        if (next)
            m_watch.wait_until(lock, *next);
        else
            m_watch.wait(lock);
    }
}

// Starts threads for the tasks that no idle thread will take, while fewer than `size` threads
// are free of a long task.
void BlockingPool::grow_locked(Clock::time_point now)
{
    while (m_tasks.size() > m_idle && m_workers.size() < m_shape.limit
        && m_workers.size() - held_locked(now) < m_shape.size) {
        auto self = m_workers.emplace(m_workers.end());
        try {
            self->thread = std::thread([this, self] { work(self); });
        } catch (std::system_error const&) {
            m_workers.erase(self);
            return;
        }
        ++m_idle;
    }
}

std::size_t BlockingPool::held_locked(Clock::time_point now) const
{
    std::size_t held = 0;
    for (auto const& worker : m_workers) {
        if (worker.busy_since && now - *worker.busy_since >= m_shape.patience)
            ++held;
    }
    return held;
}

// When the next busy thread will have run its task for longer than `patience`.
std::optional<BlockingPool::Clock::time_point> BlockingPool::next_held_locked(Clock::time_point now) const
{
    std::optional<Clock::time_point> next;
    for (auto const& worker : m_workers) {
        if (!worker.busy_since)
            continue;
        auto at = *worker.busy_since + m_shape.patience;
        if (at > now && (!next || at < *next))
            next = at;
    }
    return next;
}

void BlockingPool::reap_finished(std::unique_lock<std::mutex>& lock)
{
    if (m_finished.empty())
        return;
    std::list<Worker> finished;
    finished.swap(m_finished);
    lock.unlock();
    for (auto& worker : finished)
        worker.thread.join();
    lock.lock();
}

}

#include "core/runtime/blocking_pool.h"

#include <cstdio>
#include <exception>
#include <pthread.h>
#include <system_error>

namespace korvel {

BlockingPool::BlockingPool(Shape shape)
    : m_shape(shape)
{
    m_shape.per_disk = std::max<std::size_t>(m_shape.per_disk, 1);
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
    // Calls that ended meanwhile may have let waiting ones into the queue.
    auto admitted = std::move(m_tasks);
    auto disks = std::move(m_disks);
    lock.unlock();
    dropped.clear();
    admitted.clear();
    disks.clear();
    shutdown();
    destroy();
}

std::size_t BlockingPool::thread_count() const
{
    std::lock_guard lock(m_mutex);
    return m_workers.size();
}

std::size_t BlockingPool::waiting_on(std::string const& disk) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_disks.find(disk);
    return found == m_disks.end() ? 0 : found->second.waiting.size();
}

std::size_t BlockingPool::stuck_on(std::string const& disk) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_disks.find(disk);
    return found == m_disks.end() ? 0 : found->second.stuck;
}

namespace {

// The disk of the call under way on this thread: a Disk lives while it has calls admitted.
thread_local std::string const* t_current_disk = nullptr;

}

std::string const& BlockingPool::current_disk()
{
    static std::string const none;
    return t_current_disk ? *t_current_disk : none;
}

void BlockingPool::push(std::unique_ptr<Task> task)
{
    std::lock_guard lock(m_mutex);
    if (!m_stopping)
        enqueue_locked(std::move(task));
}

void BlockingPool::push_on(std::string const& name, std::unique_ptr<Task> task)
{
    std::unique_lock lock(m_mutex);
    if (m_stopping)
        return;
    if (name.empty())
        return enqueue_locked(std::move(task));
    auto& disk = m_disks[name];
    disk.name = name;
    task->disk = &disk;
    if (disk.counted < m_shape.per_disk) {
        ++disk.admitted;
        ++disk.counted;
        return enqueue_locked(std::move(task));
    }
    if (disk.stuck == 0 || disk.waiting.size() < m_shape.disk_queue) {
        disk.waiting.push_back(std::move(task));
        return;
    }
    lock.unlock();
    task->refuse();
}

void BlockingPool::enqueue_locked(std::unique_ptr<Task> task)
{
    m_tasks.push_back(std::move(task));
    if (m_stopping)
        return;
    if (m_tasks.size() > m_idle) {
        if (m_workers.size() < m_shape.size)
            grow_locked(Clock::now());
        // The first task that no thread is free for: the watcher stands another in for a
        // thread held too long, and goes on looking while tasks wait.
        if (m_tasks.size() == m_idle + 1)
            m_watch.notify_one();
    }
    m_work_ready.notify_one();
}

void BlockingPool::admit_waiting_locked(Disk& disk)
{
    while (disk.counted < m_shape.per_disk && !disk.waiting.empty()) {
        auto task = std::move(disk.waiting.front());
        disk.waiting.pop_front();
        ++disk.admitted;
        ++disk.counted;
        enqueue_locked(std::move(task));
    }
}

void BlockingPool::call_ended_locked(Worker& worker)
{
    auto& disk = *std::exchange(worker.disk, nullptr);
    --disk.admitted;
    if (worker.call != Call::Computing)
        --disk.counted;
    if (worker.call == Call::Stuck)
        --disk.stuck;
    admit_waiting_locked(disk);
    if (disk.admitted == 0 && disk.waiting.empty())
        m_disks.erase(m_disks.find(disk.name));
}

void BlockingPool::judge_locked(Worker& worker, Call call, Tasks& refused)
{
    if (worker.call == call)
        return;
    auto& disk = *worker.disk;
    if (worker.call == Call::Computing)
        ++disk.counted;
    if (call == Call::Computing)
        --disk.counted;
    if (worker.call == Call::Stuck)
        --disk.stuck;
    // The disk's first stuck call: what waits beyond the queue's bound waits in vain.
    if (call == Call::Stuck && ++disk.stuck == 1) {
        while (disk.waiting.size() > m_shape.disk_queue) {
            refused.push_back(std::move(disk.waiting.back()));
            disk.waiting.pop_back();
        }
    }
    worker.call = call;
    admit_waiting_locked(disk);
}

// Reads the processor time of each disk call under way, every half patience: a call past the
// patience that used a fiftieth of the time since the last look computes, and one that did not is
// stuck. A call held in the kernel uses none; one that was only waiting for a processor to enter
// its system call uses a few microseconds once it gets one.
void BlockingPool::look_locked(Clock::time_point now, Tasks& refused)
{
    for (auto& worker : m_workers) {
        if (auto due = look_due_locked(worker); !due || now < *due)
            continue;
        timespec time { };
        // The worker cannot leave while this holds the lock: its clock is there to read.
        if (::clock_gettime(worker.cpu_clock, &time) != 0)
            continue;
        auto cpu = std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
        bool first = !worker.cpu;
        bool computed = !first && cpu - *worker.cpu >= (now - worker.looked_at) / 50;
        worker.cpu = cpu;
        worker.looked_at = now;
        if (first || now - *worker.busy_since < m_shape.patience)
            continue;
        judge_locked(worker, computed ? Call::Computing : Call::Stuck, refused);
    }
}

std::optional<BlockingPool::Clock::time_point> BlockingPool::next_look_locked() const
{
    std::optional<Clock::time_point> next;
    for (auto const& worker : m_workers) {
        if (auto at = look_due_locked(worker); at && (!next || *at < *next))
            next = at;
    }
    return next;
}

// Half a patience after the disk call began, then half a patience after each look; none for a
// thread without a disk call or a processor clock to read.
std::optional<BlockingPool::Clock::time_point> BlockingPool::look_due_locked(Worker const& worker) const
{
    if (!worker.disk || !worker.busy_since || !worker.has_cpu_clock)
        return std::nullopt;
    return (worker.cpu ? worker.looked_at : *worker.busy_since) + m_shape.patience / 2;
}

void BlockingPool::work(std::list<Worker>::iterator self)
{
    std::unique_lock lock(m_mutex);
    self->has_cpu_clock = ::pthread_getcpuclockid(::pthread_self(), &self->cpu_clock) == 0;
    for (;;) {
        m_work_ready.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
        if (m_stopping) {
            --m_idle;
            break;
        }
        auto task = std::move(m_tasks.front());
        m_tasks.pop_front();
        --m_idle;
        auto now = Clock::now();
        self->busy_since = now;
        if (task->disk) {
            self->disk = task->disk;
            self->call = Call::Counted;
            self->cpu.reset();
            // The watcher looks at a disk call half a patience after it began; it may sleep longer.
            if (m_watch_until > now + m_shape.patience / 2) {
                m_watch_until = now;
                m_watch.notify_one();
            }
        }
        t_current_disk = task->disk ? &task->disk->name : nullptr;
        lock.unlock();
        try {
            task->run();
        } catch (std::exception const& failure) {
            std::fprintf(stderr, "korvel: a background task failed: %s\n", failure.what());
        } catch (...) {
            std::fprintf(stderr, "korvel: a background task failed\n");
        }
        task.reset();
        t_current_disk = nullptr;
        lock.lock();
        if (self->disk)
            call_ended_locked(*self);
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
        Tasks refused;
        look_locked(now, refused);
        if (!refused.empty()) {
            lock.unlock();
            for (auto& task : refused)
                task->refuse();
            refused.clear();
            lock.lock();
            continue;
        }
        grow_locked(now);
        auto next = m_tasks.size() > m_idle ? next_held_locked(now) : std::nullopt;
        if (auto look = next_look_locked(); look && (!next || *look < *next))
            next = look;
        m_watch_until = next.value_or(Clock::time_point::max());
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

#pragma once

#include <boost/asio/execution/blocking.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <ctime>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvel {

// The threads on which blocking work runs: walks, and system calls that may wait on a disk or a
// server. The pool keeps `size` threads for its work. A task may run for longer than `patience`
// (a folder listing of a frozen network share never comes back from the kernel): while it does
// and other tasks wait, its thread stops counting toward the size and a new thread takes its
// place, up to `limit` threads in all. Once such a task ends, its thread leaves if the pool has
// threads enough. Threads are started when there is work for them.
//
// Calls on a disk (post_on) are held per disk, so that a frozen one holds only its own calls: a
// disk runs at most `per_disk` calls at once, and its further calls wait in a queue of its own,
// taking no thread. A call that has run past `patience` stops counting there once it is seen
// using the processor (a long walk, a large archive: the disk answers), and is stuck when it has
// hardly used it for half the patience (it waits in the kernel for the disk). While a disk has a
// stuck call, at most `disk_queue` calls wait for it, and the others are refused at once.
class BlockingPool : public boost::asio::execution_context {
public:
    struct Shape {
        std::size_t size { 8 };
        std::size_t limit { 72 };
        std::chrono::milliseconds patience { 200 };
        std::size_t per_disk { 4 };
        std::size_t disk_queue { 64 };
    };

    explicit BlockingPool(Shape shape);
    // Drops the tasks that wait, and waits for the tasks under way and every thread to end.
    ~BlockingPool();
    BlockingPool(BlockingPool const&) = delete;
    BlockingPool& operator=(BlockingPool const&) = delete;

    class executor_type;
    // Tasks posted through the executor wait on no disk.
    executor_type get_executor() noexcept;

    // Runs `call(false)` on a pool thread among the calls on `disk` ("": a call on no disk, never
    // held). When the disk has a stuck call and its queue is full, `call(true)` runs instead, on
    // this thread or a pool thread, and must not block.
    template<typename Call>
    void post_on(std::string const& disk, Call call)
    {
        push_on(disk, std::make_unique<DiskCall<std::decay_t<Call>>>(std::move(call)));
    }

    Shape const& shape() const { return m_shape; }
    // How many threads run now, those held by a long task included.
    std::size_t thread_count() const;
    // The calls on `disk` that wait in its queue, and those of its calls found stuck.
    std::size_t waiting_on(std::string const& disk) const;
    std::size_t stuck_on(std::string const& disk) const;
    // The disk whose call runs on this thread; empty outside a disk call. A call that must read
    // another disk on its way asks the pool to, rather than waiting on that disk from its own.
    static std::string const& current_disk();

private:
    using Clock = std::chrono::steady_clock;
    struct Disk;

    struct Task {
        virtual ~Task() = default;
        virtual void run() = 0;
        virtual void refuse() { }
        Disk* disk { nullptr };
    };
    template<typename Function>
    struct TaskOf final : Task {
        explicit TaskOf(Function&& function) : function(std::move(function)) { }
        void run() override { std::move(function)(); }
        Function function;
    };
    template<typename Call>
    struct DiskCall final : Task {
        explicit DiskCall(Call&& call) : call(std::move(call)) { }
        void run() override { call(false); }
        void refuse() override { call(true); }
        Call call;
    };
    using Tasks = std::vector<std::unique_ptr<Task>>;

    // The calls of one disk: those admitted (waiting for a thread in the pool's queue, or under
    // way), those of them that count toward `per_disk`, the stuck ones, and the queue.
    struct Disk {
        std::string name;
        std::size_t admitted { 0 };
        std::size_t counted { 0 };
        std::size_t stuck { 0 };
        std::deque<std::unique_ptr<Task>> waiting;
    };
    // How a disk call under way looks: not judged yet (or still young), using the processor long
    // after it began, or stuck.
    enum class Call { Counted, Computing, Stuck };

    struct Worker {
        std::thread thread;
        std::optional<Clock::time_point> busy_since;
        clockid_t cpu_clock {};
        bool has_cpu_clock { false };
        // The disk call under way, and its processor time at the last look.
        Disk* disk { nullptr };
        Call call { Call::Counted };
        std::optional<std::chrono::nanoseconds> cpu;
        Clock::time_point looked_at;
    };

    void push(std::unique_ptr<Task> task);
    void push_on(std::string const& disk, std::unique_ptr<Task> task);
    void enqueue_locked(std::unique_ptr<Task> task);
    void admit_waiting_locked(Disk& disk);
    void call_ended_locked(Worker& worker);
    void judge_locked(Worker& worker, Call call, Tasks& refused);
    void look_locked(Clock::time_point now, Tasks& refused);
    std::optional<Clock::time_point> next_look_locked() const;
    std::optional<Clock::time_point> look_due_locked(Worker const& worker) const;
    void work(std::list<Worker>::iterator self);
    void watch();
    void grow_locked(Clock::time_point now);
    std::size_t held_locked(Clock::time_point now) const;
    std::optional<Clock::time_point> next_held_locked(Clock::time_point now) const;
    void reap_finished(std::unique_lock<std::mutex>& lock);

    Shape m_shape;
    mutable std::mutex m_mutex;
    std::condition_variable m_work_ready;
    std::condition_variable m_watch;
    std::deque<std::unique_ptr<Task>> m_tasks;
    std::map<std::string, Disk> m_disks;
    // The threads that run, and those that have left and wait to be joined.
    std::list<Worker> m_workers;
    std::list<Worker> m_finished;
    // Threads waiting for a task, and those started and not yet at their first.
    std::size_t m_idle { 0 };
    // When the watcher wakes next by itself (max: when it is told).
    Clock::time_point m_watch_until { Clock::time_point::max() };
    bool m_stopping { false };
    std::thread m_watcher;
};

class BlockingPool::executor_type {
public:
    explicit executor_type(BlockingPool& pool) noexcept : m_pool(&pool) { }

    BlockingPool& query(boost::asio::execution::context_t) const noexcept { return *m_pool; }
    static constexpr boost::asio::execution::blocking_t query(boost::asio::execution::blocking_t) noexcept
    {
        return boost::asio::execution::blocking.never;
    }
    executor_type require(boost::asio::execution::blocking_t::never_t) const noexcept { return *this; }

    template<typename Function>
    void execute(Function&& function) const
    {
        using Stored = std::decay_t<Function>;
        m_pool->push(std::make_unique<TaskOf<Stored>>(Stored(std::forward<Function>(function))));
    }

    friend bool operator==(executor_type const& a, executor_type const& b) noexcept { return a.m_pool == b.m_pool; }
    friend bool operator!=(executor_type const& a, executor_type const& b) noexcept { return a.m_pool != b.m_pool; }

private:
    BlockingPool* m_pool;
};

inline BlockingPool::executor_type BlockingPool::get_executor() noexcept
{
    return executor_type(*this);
}

}

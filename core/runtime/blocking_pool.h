#pragma once

#include <boost/asio/execution/blocking.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace korvel {

// The threads on which blocking work runs: walks, and system calls that may wait on a disk or a
// server. The pool keeps `size` threads for its work. A task may run for longer than `patience`
// (a folder listing of a frozen network share never comes back from the kernel): while it does
// and other tasks wait, its thread stops counting toward the size and a new thread takes its
// place, up to `limit` threads in all. So a hung call holds one thread and starves no one else.
// Once such a task ends, its thread leaves if the pool has threads enough. Threads are started
// when there is work for them.
class BlockingPool : public boost::asio::execution_context {
public:
    struct Shape {
        std::size_t size { 8 };
        std::size_t limit { 72 };
        std::chrono::milliseconds patience { 200 };
    };

    explicit BlockingPool(Shape shape);
    // Drops the tasks that wait, and waits for the tasks under way and every thread to end.
    ~BlockingPool();
    BlockingPool(BlockingPool const&) = delete;
    BlockingPool& operator=(BlockingPool const&) = delete;

    class executor_type;
    executor_type get_executor() noexcept;

    Shape const& shape() const { return m_shape; }
    // How many threads run now, those held by a long task included.
    std::size_t thread_count() const;

private:
    using Clock = std::chrono::steady_clock;

    struct Task {
        virtual ~Task() = default;
        virtual void run() = 0;
    };
    template<typename Function>
    struct TaskOf final : Task {
        explicit TaskOf(Function&& function) : function(std::move(function)) { }
        void run() override { std::move(function)(); }
        Function function;
    };
    struct Worker {
        std::thread thread;
        std::optional<Clock::time_point> busy_since;
    };

    void push(std::unique_ptr<Task> task);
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
    // The threads that run, and those that have left and wait to be joined.
    std::list<Worker> m_workers;
    std::list<Worker> m_finished;
    // Threads waiting for a task, and those started and not yet at their first.
    std::size_t m_idle { 0 };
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

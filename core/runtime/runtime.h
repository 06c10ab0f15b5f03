#pragma once

#include "core/runtime/blocking_pool.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <memory>

namespace boost::asio {
class io_context;
}

namespace korvel {

// The shared asynchronous runtime: worker threads running one io_context for command tasks.
// The blocking pool is process-wide (see blocking.h) so that jobs on their own io_context use it too.
class Runtime {
public:
    // `workers` 0 means the hardware's thread count; never fewer than 2.
    explicit Runtime(std::size_t workers = 0);
    ~Runtime();
    Runtime(Runtime const&) = delete;
    Runtime& operator=(Runtime const&) = delete;

    boost::asio::any_io_executor executor();
    boost::asio::io_context& io_context();
    std::size_t worker_count() const { return m_worker_count; }

    // Starts a task on the workers. An exception that escapes it is printed and otherwise dropped;
    // tasks answer their own failures.
    void spawn(boost::asio::awaitable<void> task);

    // Stops the workers and waits for them; tasks still pending are dropped.
    void stop();

private:
    struct Threads;
    std::unique_ptr<Threads> m_threads;
    std::size_t m_worker_count { 0 };
};

// The process's blocking pool: twice the hardware's threads, at least 8, and up to 64 more while
// tasks are held in the kernel (a frozen network share). A disk runs four calls at once, and 64
// more wait for one whose calls are stuck.
BlockingPool& blocking_pool();

// How many tasks lost their resumption because their runtime stopped while a pool body of theirs
// ran; such a task is kept, never resumed nor destroyed.
std::size_t parked_resumptions();

}

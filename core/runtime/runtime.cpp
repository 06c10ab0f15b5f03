#include "core/runtime/runtime.h"

#include "core/runtime/blocking.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdio>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace korvel {

namespace asio = boost::asio;

struct Runtime::Threads {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard { io.get_executor() };
    std::vector<std::thread> workers;
};

namespace {

// Held shared by a pool thread while it hands a resumption to a caller's context, and uniquely
// by Runtime::stop before the context is destroyed.
std::shared_mutex& handoff_mutex()
{
    static std::shared_mutex handoffs;
    return handoffs;
}

// The awaiting task may finish, and its runtime be dropped, as soon as the resumption runs. So
// the pool thread posts through an executor copy that holds no work, and the copy that does
// travels with the resumption and is dropped on the caller's own thread: once the post
// returns, the pool thread never touches the caller's context again.
template<typename Handler, typename Executor>
void hand_back(Handler handler, Executor caller)
{
    std::shared_lock lock(handoff_mutex());
    auto untracked = asio::prefer(caller, asio::execution::outstanding_work.untracked);
    asio::post(untracked, [handler = std::move(handler), caller = std::move(caller)]() mutable {
        std::move(handler)();
    });
}

}

Runtime::Runtime(std::size_t workers)
    : m_threads(std::make_unique<Threads>())
{
    if (workers == 0)
        workers = std::thread::hardware_concurrency();
    m_worker_count = std::max<std::size_t>(workers, 2);
    for (std::size_t i = 0; i < m_worker_count; ++i)
        m_threads->workers.emplace_back([this] { m_threads->io.run(); });
}

Runtime::~Runtime()
{
    stop();
}

asio::any_io_executor Runtime::executor()
{
    return m_threads->io.get_executor();
}

asio::io_context& Runtime::io_context()
{
    return m_threads->io;
}

void Runtime::spawn(asio::awaitable<void> task)
{
    asio::co_spawn(m_threads->io, std::move(task), [](std::exception_ptr failure) {
        if (!failure)
            return;
        try {
            std::rethrow_exception(failure);
        } catch (std::exception const& exception) {
            std::fprintf(stderr, "korvel: a task failed: %s\n", exception.what());
        } catch (...) {
            std::fprintf(stderr, "korvel: a task failed\n");
        }
    });
}

void Runtime::stop()
{
    if (!m_threads)
        return;
    m_threads->guard.reset();
    m_threads->io.stop();
    for (auto& worker : m_threads->workers) {
        if (worker.joinable())
            worker.join();
    }
    m_threads->workers.clear();
    // Wait for a pool thread that is still inside its post to this context.
    std::unique_lock handoffs(handoff_mutex());
}

asio::thread_pool& blocking_pool()
{
    // Never destroyed: detached job threads may still hand it work while the process exits.
    static auto* pool = new asio::thread_pool(std::max(8u, std::thread::hardware_concurrency() * 2));
    return *pool;
}

namespace detail {

asio::awaitable<void> run_on_blocking_pool(std::function<void()> body)
{
    // The body lives in this coroutine's frame until the pool has run it. A completion handler
    // rather than a lambda coroutine: g++ 12 destroys a coroutine lambda's captures twice.
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [](auto handler, std::function<void()>* work) {
            auto caller = asio::prefer(asio::get_associated_executor(handler),
                asio::execution::outstanding_work.tracked);
            asio::post(blocking_pool(), [handler = std::move(handler), caller = std::move(caller), work]() mutable {
                (*work)();
                hand_back(std::move(handler), std::move(caller));
            });
        },
        asio::use_awaitable, &body);
}

std::string describe_current_exception()
{
    try {
        throw;
    } catch (std::exception const& exception) {
        return std::string("background task failed: ") + exception.what();
    } catch (...) {
        return "background task failed";
    }
}

}

}

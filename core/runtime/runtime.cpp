#include "core/runtime/runtime.h"

#include "core/runtime/blocking.h"
#include "core/runtime/disk_call.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace korvel {

namespace asio = boost::asio;

namespace {

// Whether a runtime's context still takes resumptions: closed by Runtime::stop, under the
// handoff lock, before the context can be destroyed.
struct Gate {
    bool open { true };
};

// Held shared by a pool thread while it hands a resumption to a caller's context, and uniquely
// by Runtime::stop before the context is destroyed. It also guards the gates and the gate map.
std::shared_mutex& handoff_mutex()
{
    static std::shared_mutex handoffs;
    return handoffs;
}

// The gate of each running runtime, by its context.
std::map<asio::execution_context const*, std::shared_ptr<Gate>>& gates()
{
    static auto* gates = new std::map<asio::execution_context const*, std::shared_ptr<Gate>>;
    return *gates;
}

// Resumptions of tasks whose runtime stopped while their pool body ran. Neither run nor
// destroyed: the task's frames may refer to whatever the program has torn down by then, and the
// work they count belongs to a context that is gone. Kept here, they stay reachable until exit.
struct Parked {
    virtual ~Parked() = default;
};
struct ParkedList {
    std::mutex mutex;
    std::vector<Parked*> items;
};
ParkedList& parked()
{
    static auto* parked = new ParkedList;
    return *parked;
}

template<typename Handler, typename Executor>
void park(Handler handler, Executor caller)
{
    struct Held final : Parked {
        Held(Handler h, Executor c) : handler(std::move(h)), caller(std::move(c)) { }
        Handler handler;
        Executor caller;
    };
    auto* held = new Held(std::move(handler), std::move(caller));
    std::lock_guard lock(parked().mutex);
    parked().items.push_back(held);
}

// The awaiting task may finish, and its runtime be dropped, as soon as the resumption runs. So
// the pool thread posts through an executor copy that holds no work, and the copy that does
// travels with the resumption and is dropped on the caller's own thread: once the post
// returns, the pool thread never touches the caller's context again. A runtime that stopped
// meanwhile gets nothing.
template<typename Handler, typename Executor>
void hand_back(Handler handler, Executor caller, std::shared_ptr<Gate> const& gate)
{
    std::shared_lock lock(handoff_mutex());
    if (gate && !gate->open) {
        park(std::move(handler), std::move(caller));
        return;
    }
    auto untracked = asio::prefer(caller, asio::execution::outstanding_work.untracked);
    asio::post(untracked, [handler = std::move(handler), caller = std::move(caller)]() mutable {
        std::move(handler)();
    });
}

// The gate of the runtime that `executor` belongs to; none for other contexts (a job's own),
// which run until their work is done.
template<typename Executor>
std::shared_ptr<Gate> gate_of(Executor const& executor)
{
    auto const* context = &asio::query(executor, asio::execution::context);
    std::shared_lock lock(handoff_mutex());
    auto found = gates().find(context);
    return found == gates().end() ? nullptr : found->second;
}

}

struct Runtime::Threads {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard { io.get_executor() };
    std::vector<std::thread> workers;
    std::shared_ptr<Gate> gate { std::make_shared<Gate>() };
};

Runtime::Runtime(std::size_t workers)
    : m_threads(std::make_unique<Threads>())
{
    {
        std::unique_lock lock(handoff_mutex());
        gates()[&m_threads->io] = m_threads->gate;
    }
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
    // Wait for a pool thread that is still inside its post to this context; later ones park.
    std::unique_lock handoffs(handoff_mutex());
    m_threads->gate->open = false;
    gates().erase(&m_threads->io);
}

std::size_t parked_resumptions()
{
    std::lock_guard lock(parked().mutex);
    return parked().items.size();
}

BlockingPool& blocking_pool()
{
    // Never destroyed: detached job threads may still hand it work while the process exits.
    static auto* pool = [] {
        std::size_t size = std::max(8u, std::thread::hardware_concurrency() * 2);
        return new BlockingPool({ .size = size, .limit = size + 64, .patience = std::chrono::milliseconds(200),
            .per_disk = 4, .disk_queue = 64 });
    }();
    return *pool;
}

namespace detail {

asio::awaitable<std::optional<Error>> run_on_blocking_pool(WaitsOn waits, std::function<void()> body)
{
    auto key = waits.on_disk ? DiskKey::of(waits.location, waits.last) : DiskKey::none();
    std::optional<Error> refusal;
    // The body lives in this coroutine's frame until the pool has run it. A completion handler
    // rather than a lambda coroutine: g++ 12 destroys a coroutine lambda's captures twice.
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [](auto handler, DiskKey* key, std::function<void()>* work, std::optional<Error>* refusal) {
            auto caller = asio::prefer(asio::get_associated_executor(handler),
                asio::execution::outstanding_work.tracked);
            auto gate = gate_of(caller);
            post_on_disk(blocking_pool(), std::move(*key),
                [handler = std::move(handler), caller = std::move(caller), gate = std::move(gate), work, refusal](
                    Error const* refused) mutable {
                    if (refused)
                        refusal->emplace(*refused);
                    else
                        (*work)();
                    hand_back(std::move(handler), std::move(caller), gate);
                });
        },
        asio::use_awaitable, &key, &body, &refusal);
    co_return refusal;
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

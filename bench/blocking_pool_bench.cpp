// The blocking pool against Asio's fixed thread pool of the same size: a task's round trip
// (posted, run, its answer awaited), a burst of short tasks from several threads, and how soon a
// task starts when every thread the pool counts is held in a call that does not come back.
//
//   scripts/build bench && build/bench/bench/korvel_blocking_pool_bench
//
// Findings (a 15-thread virtual machine shared with other builds and tests, load 11 to 13; pools
// of 8 threads; figures vary by 10 to 20 % between runs):
//
// - Round trip of one task: 16 to 21 us through either pool. Through a disk's accounting (its
//   entry made and dropped with each call), 22 to 25 us against 15 to 40 for a task on no disk in
//   the same runs at load 20 to 25: no cost that shows.
// - A burst of 10,000 short tasks from 4 threads: 45 to 47 ms through ours, 40 to 45 through
//   Asio's. Before a posted task left it to the watcher to stand a thread in for a held one,
//   each post counted the held threads itself and woke the watcher: 47 to 62 ms (27 to 40 for
//   Asio's in the same runs).
// - With all 8 threads held, a task starts 200 ms after it was posted: the time a thread may run
//   its task before it stops counting. Asio's pool never starts it. Once a stand-in runs, later
//   tasks find it at once.
// - The patience: a listing of 100,000 files takes 100 to 250 ms here, and most pool tasks (a
//   metadata read, a small preview) well under a millisecond, so 200 ms seldom adds a thread for
//   work that is merely long, and such threads leave again when it ends.

#include "core/runtime/blocking_pool.h"

#include <benchmark/benchmark.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using korvel::BlockingPool;

constexpr std::size_t pool_size = 8;

BlockingPool::Shape shape() { return { .size = pool_size, .limit = pool_size + 64, .patience = std::chrono::milliseconds(200) }; }

template<typename Pool>
void round_trip(benchmark::State& state, Pool& pool)
{
    for (auto _ : state) {
        std::promise<void> done;
        boost::asio::post(pool, [&] { done.set_value(); });
        done.get_future().wait();
    }
}

// The same through a disk's accounting: its entry is made and dropped with each call.
void BM_RoundTripOnDisk(benchmark::State& state)
{
    BlockingPool pool(shape());
    for (auto _ : state) {
        std::promise<void> done;
        pool.post_on("/home", [&](bool) { done.set_value(); });
        done.get_future().wait();
    }
}

template<typename Pool>
void burst(benchmark::State& state, Pool& pool)
{
    constexpr int senders = 4;
    constexpr int per_sender = 2'500;
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable all_done;
        int left = senders * per_sender;
        std::vector<std::thread> threads;
        for (int sender = 0; sender < senders; ++sender) {
            threads.emplace_back([&] {
                for (int task = 0; task < per_sender; ++task) {
                    boost::asio::post(pool, [&] {
                        std::lock_guard lock(mutex);
                        if (--left == 0)
                            all_done.notify_one();
                    });
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        std::unique_lock lock(mutex);
        all_done.wait(lock, [&] { return left == 0; });
    }
}

// Each benchmark on a fresh pool of either kind, of the same size.
template<typename Pool>
std::unique_ptr<Pool> fresh_pool()
{
    if constexpr (std::is_same_v<Pool, BlockingPool>)
        return std::make_unique<BlockingPool>(shape());
    else
        return std::make_unique<Pool>(pool_size);
}

template<typename Pool>
void BM_RoundTrip(benchmark::State& state)
{
    round_trip(state, *fresh_pool<Pool>());
}

template<typename Pool>
void BM_Burst(benchmark::State& state)
{
    burst(state, *fresh_pool<Pool>());
}

// Every counted thread held: how long a new task waits for a stand-in.
void BM_StartBehindHeldThreads(benchmark::State& state)
{
    for (auto _ : state) {
        BlockingPool pool(shape());
        std::promise<void> release;
        auto released = release.get_future().share();
        std::vector<std::promise<void>> started(pool_size);
        for (auto& promise : started)
            boost::asio::post(pool, [&promise, released] {
                promise.set_value();
                released.wait();
            });
        for (auto& promise : started)
            promise.get_future().wait();
        auto posted = std::chrono::steady_clock::now();
        std::promise<std::chrono::steady_clock::time_point> ran;
        boost::asio::post(pool, [&] { ran.set_value(std::chrono::steady_clock::now()); });
        auto waited = ran.get_future().get() - posted;
        state.SetIterationTime(std::chrono::duration<double>(waited).count());
        release.set_value();
    }
}

}

BENCHMARK_TEMPLATE(BM_RoundTrip, BlockingPool)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_RoundTrip, boost::asio::thread_pool)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoundTripOnDisk)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Burst, BlockingPool)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Burst, boost::asio::thread_pool)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartBehindHeldThreads)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

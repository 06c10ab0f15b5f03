#include "core/runtime/blocking_pool.h"

#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <utility>

using namespace korvel;

namespace {

// Tasks that wait in the pool, as a system call held in the kernel does, until let go. A held task
// wakes only when let go, as such a call: it uses no processor time meanwhile.
class Holds {
public:
    void hold()
    {
        std::unique_lock lock(m_mutex);
        ++m_held;
        m_held_changed.notify_all();
        m_let_go.wait(lock, [this] { return m_released; });
    }
    bool wait_until_held(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_held_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_held >= count; });
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_let_go.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_held_changed;
    std::condition_variable m_let_go;
    std::size_t m_held { 0 };
    bool m_released { false };
};

// Waits until `condition` holds, for as long as a busy machine may take; false after 30 s.
template<typename Condition>
bool eventually(Condition condition)
{
    return test::eventually(std::move(condition), std::chrono::seconds(30));
}

// Threads leave on their own time once their tasks are done.
bool comes_down_to(BlockingPool const& pool, std::size_t count)
{
    return eventually([&] { return pool.thread_count() == count; });
}

}

TEST(BlockingPool, HeldTasksGiveWayToOthersUpToTheLimitAndThePoolComesBackToItsSize)
{
    Holds holds;
    {
        BlockingPool pool({ .size = 2, .limit = 4, .patience = std::chrono::milliseconds(20) });
        for (int task = 0; task < 2; ++task)
            boost::asio::post(pool, [&] { holds.hold(); });
        ASSERT_TRUE(holds.wait_until_held(2));
        // Both threads are held: a third stands in for them.
        std::promise<void> ran;
        boost::asio::post(pool, [&] { ran.set_value(); });
        ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

        // Held tasks to the limit, and one more task, which waits for a held one to end.
        for (int task = 0; task < 2; ++task)
            boost::asio::post(pool, [&] { holds.hold(); });
        ASSERT_TRUE(holds.wait_until_held(4));
        std::promise<void> last;
        boost::asio::post(pool, [&] { last.set_value(); });
        EXPECT_EQ(pool.thread_count(), 4u);
        holds.release();
        ASSERT_EQ(last.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_LE(pool.thread_count(), 4u);
        EXPECT_TRUE(comes_down_to(pool, 2)) << pool.thread_count() << " threads";
    }
}

TEST(BlockingPool, RunsCoroutinesAndBusyTasksBeyondItsSize)
{
    BlockingPool pool({ .size = 1, .limit = 3, .patience = std::chrono::milliseconds(20) });
    auto answer = boost::asio::co_spawn(pool, []() -> boost::asio::awaitable<int> { co_return 7; }, boost::asio::use_future);
    EXPECT_EQ(answer.get(), 7);
    // A long task that is not held (a walk) is given company in the same way.
    Holds holds;
    boost::asio::post(pool, [&] { holds.hold(); });
    ASSERT_TRUE(holds.wait_until_held(1));
    auto second = boost::asio::co_spawn(pool, []() -> boost::asio::awaitable<int> { co_return 8; }, boost::asio::use_future);
    EXPECT_EQ(second.get(), 8);
    holds.release();
}

namespace {

// Counts how calls on a disk ended: run, or refused.
struct Outcomes {
    std::mutex mutex;
    int ran { 0 };
    int refused { 0 };

    auto call(Holds* holds = nullptr)
    {
        return [this, holds](bool refuse) {
            if (!refuse && holds)
                holds->hold();
            std::lock_guard lock(mutex);
            ++(refuse ? refused : ran);
        };
    }
    int runs()
    {
        std::lock_guard lock(mutex);
        return ran;
    }
    int refusals()
    {
        std::lock_guard lock(mutex);
        return refused;
    }
};

BlockingPool::Shape disk_shape()
{
    return { .size = 2, .limit = 32, .patience = std::chrono::milliseconds(40), .per_disk = 2, .disk_queue = 3 };
}

}

TEST(BlockingPool, ADiskRunsAFewCallsAtOnceAndTheRestWaitForThemWhileOtherDisksGoOn)
{
    Holds holds;
    Outcomes frozen;
    Outcomes other;
    BlockingPool pool(disk_shape());
    for (int call = 0; call < 2; ++call)
        pool.post_on("/mnt/share", frozen.call(&holds));
    ASSERT_TRUE(holds.wait_until_held(2));
    pool.post_on("/mnt/share", frozen.call());
    EXPECT_EQ(pool.waiting_on("/mnt/share"), 1u);

    // Another disk, and a call on no disk, start at once: the pool has threads for them.
    pool.post_on("/", other.call());
    pool.post_on("", other.call());
    std::promise<void> posted;
    boost::asio::post(pool, [&] { posted.set_value(); });
    ASSERT_EQ(posted.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    ASSERT_TRUE(eventually([&] { return other.runs() == 2; }));
    EXPECT_EQ(frozen.runs(), 0);
    EXPECT_EQ(pool.waiting_on("/mnt/share"), 1u);

    holds.release();
    ASSERT_TRUE(eventually([&] { return frozen.runs() == 3; }));
    EXPECT_EQ(frozen.refusals(), 0);
    EXPECT_EQ(pool.waiting_on("/mnt/share"), 0u);
}

TEST(BlockingPool, OnceADisksCallsAreStuckItsQueueIsBoundedAndTheCallsPastItAreRefused)
{
    Holds holds;
    Outcomes frozen;
    BlockingPool pool(disk_shape());
    // Two stuck, and more waiting than the queue takes, sent before any is seen stuck.
    for (int call = 0; call < 2; ++call)
        pool.post_on("/mnt/share", frozen.call(&holds));
    for (int call = 0; call < 5; ++call)
        pool.post_on("/mnt/share", frozen.call());
    ASSERT_TRUE(holds.wait_until_held(2));
    ASSERT_TRUE(eventually([&] { return pool.stuck_on("/mnt/share") == 2; }));
    // The newest of those waiting are let go at once; the queue keeps its bound.
    ASSERT_TRUE(eventually([&] { return frozen.refusals() == 2; }));
    EXPECT_EQ(pool.waiting_on("/mnt/share"), 3u);
    // A later call is refused on the spot, on the caller's thread.
    pool.post_on("/mnt/share", frozen.call());
    EXPECT_EQ(frozen.refusals(), 3);
    EXPECT_EQ(frozen.runs(), 0);

    holds.release();
    ASSERT_TRUE(eventually([&] { return frozen.runs() == 5; }));
    // A call counts its run before the pool has seen it end.
    EXPECT_TRUE(eventually([&] { return pool.stuck_on("/mnt/share") == 0; }));
    // The disk answers again: its calls run as before.
    pool.post_on("/mnt/share", frozen.call());
    ASSERT_TRUE(eventually([&] { return frozen.runs() == 6; }));
    EXPECT_EQ(frozen.refusals(), 3);
}

TEST(BlockingPool, HundredsOfStuckCallsOnOneDiskHoldOnlyItsFewThreads)
{
    Holds holds;
    Outcomes frozen;
    Outcomes other;
    auto shape = disk_shape();
    shape.per_disk = 4;
    shape.disk_queue = 64;
    BlockingPool pool(shape);
    for (int call = 0; call < 300; ++call)
        pool.post_on("/run/user/0/gvfs/smb-share:server=a,share=b", frozen.call(&holds));
    ASSERT_TRUE(holds.wait_until_held(4));
    ASSERT_TRUE(eventually([&] { return frozen.refusals() == 300 - 4 - 64; }));
    for (int call = 0; call < 20; ++call)
        pool.post_on("/run/user/0/gvfs/smb-share:server=c,share=d", other.call());
    ASSERT_TRUE(eventually([&] { return other.runs() == 20; }));
    EXPECT_LE(pool.thread_count(), shape.size + shape.per_disk);
    holds.release();
    ASSERT_TRUE(eventually([&] { return frozen.runs() == 68; }));
}

TEST(BlockingPool, ALongCallThatComputesLeavesItsDiskFreeForOthers)
{
    auto shape = disk_shape();
    shape.per_disk = 1;
    BlockingPool pool(shape);
    std::atomic<bool> stop { false };
    Outcomes disk;
    // A walk or an archive of a healthy disk: long, and busy all the while.
    pool.post_on("/", [&](bool) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!stop && std::chrono::steady_clock::now() < until) { }
    });
    pool.post_on("/", disk.call());
    ASSERT_TRUE(eventually([&] { return disk.runs() == 1; }));
    EXPECT_EQ(pool.stuck_on("/"), 0u);
    stop = true;
}

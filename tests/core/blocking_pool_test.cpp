#include "core/runtime/blocking_pool.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace korvel;

namespace {

// Tasks that wait in the pool, as a system call held in the kernel does, until let go.
class Holds {
public:
    void hold()
    {
        std::unique_lock lock(m_mutex);
        ++m_held;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
    }
    bool wait_until_held(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_held >= count; });
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_held { 0 };
    bool m_released { false };
};

// Threads leave on their own time once their tasks are done.
bool comes_down_to(BlockingPool const& pool, std::size_t count)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pool.thread_count() != count) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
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

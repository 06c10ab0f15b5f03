#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"

#include <gtest/gtest.h>

#include "tests/support/async.h"

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

using namespace korvel;

TEST(Runtime, BlockingBodyRunsOnThePoolAndResumesOnTheCaller)
{
    std::thread::id body_thread;
    std::thread::id resumed_thread;
    auto task = [&]() -> boost::asio::awaitable<Result<int>> {
        auto result = co_await run_blocking(waits_on_nothing, [&]() -> Result<int> {
            body_thread = std::this_thread::get_id();
            return 42;
        });
        resumed_thread = std::this_thread::get_id();
        co_return result;
    };
    auto result = test::block_on(task());
    ASSERT_FALSE(result.is_error());
    EXPECT_EQ(result.value(), 42);
    EXPECT_NE(body_thread, std::this_thread::get_id());
    EXPECT_EQ(resumed_thread, std::this_thread::get_id());
}

TEST(Runtime, ThrowingBodyBecomesOther)
{
    Runtime runtime(2);
    auto task = []() -> boost::asio::awaitable<Result<int>> {
        co_return co_await run_blocking(waits_on_nothing, []() -> Result<int> { throw std::runtime_error("disk on fire"); });
    };
    auto result = test::block_on(runtime.executor(), task());
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().kind(), ErrorKind::Other);
    EXPECT_NE(result.error().message().find("disk on fire"), std::string::npos);
}

namespace {

boost::asio::awaitable<Result<int>> one_blocking_call()
{
    co_return co_await run_blocking(waits_on_nothing, []() -> Result<int> { return 1; });
}

}

// The pool thread must be done with the runtime once the awaiting task resumes: the runtime may
// be dropped right after the answer arrives.
TEST(Runtime, CanBeDroppedRightAfterABlockingCallAnswers)
{
    for (int round = 0; round < 500; ++round) {
        Runtime runtime(2);
        auto result = test::block_on(runtime.executor(), one_blocking_call());
        ASSERT_FALSE(result.is_error());
    }
}

TEST(Runtime, BodyWithOwnedCapturesSurvivesTheHandOff)
{
    std::string owned(100, 'x');
    auto task = [](std::string text) -> boost::asio::awaitable<Result<std::size_t>> {
        // Named first: g++ 12 destroys a capturing closure twice when it is a temporary inside a
        // co_await expression.
        auto body = [text]() -> Result<std::size_t> { return text.size(); };
        auto result = co_await run_blocking(waits_on_nothing, std::move(body));
        co_return result;
    };
    auto result = test::block_on(task(owned));
    ASSERT_FALSE(result.is_error());
    EXPECT_EQ(result.value(), 100u);
}

namespace {

boost::asio::awaitable<void> wait_on_the_pool(std::promise<void>* started, std::shared_future<void> released)
{
    auto body = [started, released]() -> Result<int> {
        started->set_value();
        released.wait();
        return 1;
    };
    (void)co_await run_blocking(waits_on_nothing, std::move(body));
}

}

// A runtime that stops while a task of its waits for a pool body: the body's end finds the
// runtime gone and leaves it alone.
TEST(Runtime, StoppedWhileABlockingBodyRuns)
{
    std::promise<void> started;
    std::promise<void> release;
    auto before = parked_resumptions();
    {
        Runtime runtime(2);
        runtime.spawn(wait_on_the_pool(&started, release.get_future().share()));
        started.get_future().wait();
        runtime.stop();
    }
    release.set_value();
    for (int i = 0; i < 1000 && parked_resumptions() == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(parked_resumptions(), before + 1);
}

#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <future>
#include <optional>

namespace korvel::test {

namespace detail {

// Free coroutines taking their state by value: g++ 12 mishandles coroutine lambdas with captures.
template<typename T>
boost::asio::awaitable<void> fulfil(std::promise<T>* promise, boost::asio::awaitable<T> task)
{
    promise->set_value(co_await std::move(task));
}

template<typename T>
boost::asio::awaitable<void> store(std::optional<T>* out, boost::asio::awaitable<T> task)
{
    out->emplace(co_await std::move(task));
}

}

// Awaits `task` on `executor` and answers its value; the calling thread waits.
template<typename T>
T block_on(boost::asio::any_io_executor executor, boost::asio::awaitable<T> task)
{
    std::promise<T> promise;
    auto future = promise.get_future();
    boost::asio::co_spawn(executor, detail::fulfil(&promise, std::move(task)), boost::asio::detached);
    return future.get();
}

// Awaits `task` on a fresh io_context run by the calling thread.
template<typename T>
T block_on(boost::asio::awaitable<T> task)
{
    boost::asio::io_context io;
    std::optional<T> out;
    boost::asio::co_spawn(io, detail::store(&out, std::move(task)), boost::asio::detached);
    io.run();
    return std::move(*out);
}

}

#pragma once

#include "core/error/result.h"

#include <boost/asio/awaitable.hpp>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

namespace korvel {

template<typename T>
using Async = boost::asio::awaitable<Result<T>>;

namespace detail {

// Runs `body` on the process's blocking pool and resumes the awaiting coroutine on its own
// executor (a worker of the shared runtime, or a job's own io_context).
boost::asio::awaitable<void> run_on_blocking_pool(std::function<void()> body);

std::string describe_current_exception();

}

// Runs a blocking body (a walk, a system call that may wait on a disk) on the blocking pool and
// answers its Result. A body that throws fails with Other and the failure's description.
template<typename Body>
auto run_blocking(Body body) -> boost::asio::awaitable<std::invoke_result_t<Body&>>
{
    using ResultType = std::invoke_result_t<Body&>;
    std::optional<ResultType> out;
    std::string failure;
    co_await detail::run_on_blocking_pool([&] {
        try {
            out.emplace(body());
        } catch (...) {
            failure = detail::describe_current_exception();
        }
    });
    if (!out)
        co_return ResultType(Error::other(failure));
    co_return std::move(*out);
}

}

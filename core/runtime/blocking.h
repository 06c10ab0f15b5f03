#pragma once

#include "core/error/result.h"
#include "core/util/path_walk.h"

#include <boost/asio/awaitable.hpp>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace korvel {

template<typename T>
using Async = boost::asio::awaitable<Result<T>>;

// What a blocking call waits on: the disk that holds a local location, or nothing (a system tool,
// D-Bus, the network). The calls on a disk that stops answering are held with each other (see
// BlockingPool). A view: the awaiting caller keeps the location alive, as it does the body's.
struct WaitsOn {
    std::string_view location;
    bool on_disk { false };
    PathWalk::LastLink last { PathWalk::LastLink::Followed };
};

// The disk where `location` leads, through every link on its way.
inline WaitsOn waits_on(std::string_view location)
{
    return { location, true };
}

// The disk that holds the item `location` names itself: a call that removes or moves a link
// never reaches where it leads.
inline WaitsOn waits_on_item(std::string_view location)
{
    return { location, true, PathWalk::LastLink::Kept };
}

inline constexpr WaitsOn waits_on_nothing {};

namespace detail {

// Runs `body` on the process's blocking pool and resumes the awaiting coroutine on its own
// executor (a worker of the shared runtime, or a job's own io_context). Answers the refusal,
// without running `body`, when the disk's calls are stuck and its queue is full.
boost::asio::awaitable<std::optional<Error>> run_on_blocking_pool(WaitsOn waits, std::function<void()> body);

std::string describe_current_exception();

}

// Runs a blocking body (a walk, a system call that may wait on a disk) on the blocking pool and
// answers its Result. A body that throws fails with Other and the failure's description; one
// whose disk has stopped answering fails with "The disk holding “…” is not answering".
template<typename Body>
auto run_blocking(WaitsOn waits, Body body) -> boost::asio::awaitable<std::invoke_result_t<Body&>>
{
    using ResultType = std::invoke_result_t<Body&>;
    std::optional<ResultType> out;
    std::string failure;
    auto refused = co_await detail::run_on_blocking_pool(waits, [&] {
        try {
            out.emplace(body());
        } catch (...) {
            failure = detail::describe_current_exception();
        }
    });
    if (refused)
        co_return ResultType(std::move(*refused));
    if (!out)
        co_return ResultType(Error::other(failure));
    co_return std::move(*out);
}

}

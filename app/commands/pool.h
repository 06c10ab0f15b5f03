#pragma once

#include "app/commands/command.h"
#include "core/runtime/blocking.h"

#include <optional>
#include <string>
#include <type_traits>

namespace korvel {

// Runs a command's blocking body on the blocking pool and answers what it answers. A body that
// throws is answered as code "other" with the failure's description.
template<typename Body>
CommandTask run_pool(Body body)
{
    static_assert(std::is_convertible_v<std::invoke_result_t<Body&>, CommandOutcome>);
    std::optional<CommandOutcome> outcome;
    std::string failure;
    co_await detail::run_on_blocking_pool([&] {
        try {
            outcome.emplace(body());
        } catch (...) {
            failure = detail::describe_current_exception();
        }
    });
    if (!outcome)
        co_return command_error_from_shell(failure);
    co_return std::move(*outcome);
}

// The same for a core function that answers Result<T>: the value goes through `write` to JSON,
// the core error through command_error_from_core.
template<typename Body, typename Write>
CommandTask run_pool_result(Body body, Write write)
{
    auto result = co_await run_blocking(std::move(body));
    if (result.is_error())
        co_return command_error_from_core(result.release_error());
    co_return write(result.value());
}

}

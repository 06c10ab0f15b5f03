#pragma once

#include "app/commands/command.h"
#include "core/runtime/blocking.h"

#include <optional>
#include <string>
#include <type_traits>

namespace korvel {

// Runs a command's blocking body on the blocking pool and answers what it answers. A body that
// throws is answered as code "other" with the failure's description. Let the body capture by
// reference what the awaiting command holds: g++ 12 destroys a temporary lambda that owns
// strings twice when it is an argument inside a co_await expression.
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

}

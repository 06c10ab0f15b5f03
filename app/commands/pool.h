#pragma once

#include "app/commands/command.h"
#include "core/runtime/blocking.h"

#include <functional>
#include <optional>
#include <string>
#include <type_traits>

namespace korvel {

// The disk of the first of the locations a command is given: they come from one folder as a rule.
// `location` picks the location out of an item that holds more.
template<typename Items, typename Location = std::identity>
WaitsOn waits_on_first(Items const& items, Location location = {})
{
    return items.empty() ? waits_on_nothing : waits_on(std::invoke(location, items.front()));
}

// Runs a command's blocking body on the blocking pool, among the calls on what it waits on (the
// disk of the command's location), and answers what it answers. A body that throws is answered
// as code "other" with the failure's description, and so is one whose disk has stopped
// answering. Let the body capture by reference what the awaiting command holds: g++ 12 destroys
// a temporary lambda that owns strings twice when it is an argument inside a co_await expression.
template<typename Body>
CommandTask run_pool(WaitsOn waits, Body body)
{
    static_assert(std::is_convertible_v<std::invoke_result_t<Body&>, CommandOutcome>);
    std::optional<CommandOutcome> outcome;
    std::string failure;
    auto refused = co_await detail::run_on_blocking_pool(waits, [&] {
        try {
            outcome.emplace(body());
        } catch (...) {
            failure = detail::describe_current_exception();
        }
    });
    if (refused)
        co_return command_error_from_core(std::move(*refused));
    if (!outcome)
        co_return command_error_from_shell(failure);
    co_return std::move(*outcome);
}

}

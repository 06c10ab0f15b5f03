#pragma once

// How a command is declared.
//
// Every command of the table is one function in the command file of its subsystem
// (app/commands/<subsystem>.cpp), declared in the matching header and listed in dispatch.cpp.
// It receives a CommandContext and an ArgReader over the request's arguments, reads its
// arguments in the table's order, checks ok() once, and answers a CommandOutcome: its result as
// JSON, its CommandError, or the reader's refusal.
//
// A command that runs on the main thread is a plain function:
//
//     CommandOutcome cancel_job(CommandContext& context, ArgReader& args)
//     {
//         auto id = args.u64("id");
//         if (!args.ok())
//             return args.refusal();
//         context.state.jobs->cancel(id);
//         return nullptr;
//     }
//
// A command that runs as a task is a coroutine that takes both by value, so that nothing it
// touches after a suspension belongs to the dispatcher's caller. It reads its arguments on a
// worker thread and hands blocking work to the pool with run_pool (app/commands/pool.h), or
// awaits a Vfs:
//
//     CommandTask stat(CommandContext context, ArgReader args)
//     {
//         auto path = args.text("path");
//         if (!args.ok())
//             co_return args.refusal();
//         ...
//         co_return entry_to_json(entry);
//     }
//
// The dispatcher answers the request once with whatever the command answers; an exception that
// escapes a command is answered as code "other" with its text.

#include "app/commands/args.h"
#include "app/commands/command_error.h"
#include "app/state/app_state.h"
#include "core/runtime/runtime.h"
#include "shell/bridge/request.h"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace korvel {

// What every command receives besides its arguments. The references outlive every request.
struct CommandContext {
    shell::AppHandle& app;
    AppState& state;
    Runtime& runtime;
    std::string window; // The calling window's label.
    // Counts the requests as they arrive: a later request has a higher number. Tasks may finish
    // out of order; a command whose last request must win compares these.
    std::uint64_t order { 0 };
};

// A result already written as JSON text, for answers too large to build as a value first.
struct JsonText {
    std::string text;
};

// A command's one answer: its result, its failure, or the refusal of its arguments.
class CommandOutcome {
public:
    CommandOutcome(Json value) : m_storage(std::in_place_index<0>, std::move(value)) { }
    CommandOutcome(std::nullptr_t) : m_storage(std::in_place_index<0>, Json(nullptr)) { }
    CommandOutcome(CommandError error) : m_storage(std::in_place_index<1>, std::move(error)) { }
    CommandOutcome(Refusal refusal) : m_storage(std::in_place_index<2>, std::move(refusal)) { }
    CommandOutcome(JsonText text) : m_storage(std::in_place_index<3>, std::move(text)) { }

    bool is_value() const { return m_storage.index() == 0 || m_storage.index() == 3; }
    // Answers the request: the value as the result, the failure as its JSON object, the refusal
    // as its plain text.
    void answer(shell::Reply& reply) &&;

private:
    std::variant<Json, CommandError, Refusal, JsonText> m_storage;
};

using CommandTask = boost::asio::awaitable<CommandOutcome>;

using MainCommand = CommandOutcome (*)(CommandContext& context, ArgReader& args);
using TaskCommand = CommandTask (*)(CommandContext context, ArgReader args);

}

namespace korvel {

// The answer of a command whose body is not written yet.
inline CommandError not_built_yet()
{
    return command_error_other("This isn\u2019t built yet.");
}

}

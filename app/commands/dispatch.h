#pragma once

#include "app/commands/command.h"

#include <optional>
#include <span>
#include <string_view>

namespace korvel {

// Where a command runs: in place on the main thread, or as a task on the runtime's workers
// (whose blocking work, for TaskPool, goes to the blocking pool).
enum class RunsOn : std::uint8_t {
    Main,
    Task,
    TaskPool,
};

struct CommandEntry {
    std::string_view name;
    RunsOn runs_on;
    MainCommand main { nullptr }; // Set exactly when runs_on is Main.
    TaskCommand task { nullptr };
};

// Every command of the program, in the table's order.
std::span<CommandEntry const> command_table();

// The entry whose name is exactly `name`, byte for byte.
std::optional<CommandEntry> find_command(std::string_view name);

// Whether the command of that name runs in place on the main thread.
bool runs_in_place(std::string_view name);

// What the dispatcher hands every command. All three outlive every request.
struct CommandEnvironment {
    shell::AppHandle& app;
    AppState& state;
    Runtime& runtime;
};

// Runs one request of a program command. Answers false and leaves the request untouched when no
// command has its name (the shell then answers "Command {} not found"); otherwise takes the
// request, answers it exactly once (now for a main command, later for a task) and answers true.
bool dispatch_command(shell::Request& request, CommandEnvironment const& environment);

// The dispatcher as the shell keeps it.
shell::CommandHandler make_command_handler(CommandEnvironment environment);

}

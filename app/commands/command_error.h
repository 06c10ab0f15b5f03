#pragma once

#include "core/error/error.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace korvel {

using Json = nlohmann::ordered_json;

// The failure value of every program command, as the interface sees it.
struct CommandError {
    std::string code;
    std::string message;

    bool operator==(CommandError const&) const = default;
};

CommandError command_error_from_core(Error error);
// A failed shell service, or a blocking body that did not complete.
CommandError command_error_from_shell(std::string text);
CommandError command_error_from_opener(std::string text);
// A system I/O failure met in the command layer itself, such as starting a system tool.
CommandError command_error_from_io(int errno_value);
CommandError command_error_other(std::string message);

// {"code": ..., "message": ...}, in that order.
Json command_error_to_json(CommandError const& error);

// True exactly when the first seven bytes are "sftp://", letter case counting.
bool is_remote(std::string_view location);

// The refusal of a local-only command given a server location.
CommandError remote_refusal();

// Answers the remote refusal when `location` is on a server.
inline std::optional<CommandError> guard_local(std::string_view location)
{
    if (is_remote(location))
        return remote_refusal();
    return std::nullopt;
}

// The shell's plain refusal texts, sent before any command runs.
std::string command_not_found_text(std::string_view name);
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view problem);
std::string missing_key_text(std::string_view command, std::string_view key);

}

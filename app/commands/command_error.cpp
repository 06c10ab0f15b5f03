/*
 * Builds the errors that commands answer with, a code and a message each, and the fixed wording of
 * refusals. Errors from the core keep their kind as the code; those from the shell, the opener and
 * errno all become "other".
 */
#include "app/commands/command_error.h"

#include <array>
#include <cstring>

namespace korvel {

namespace {

// Indexed by the number of the core error's kind, so the order must follow that enum.
constexpr std::array<char const*, 9> codes = {
    "notFound", "permissionDenied", "alreadyExists", "notADirectory", "invalidName",
    "intoItself", "cancelled", "io", "other",
};

}

CommandError command_error_from_core(Error error)
{
    // A kind past the ninth name makes at() throw std::out_of_range instead of reading beyond the
    // table.
    auto index = static_cast<std::size_t>(error.kind());
    return { codes.at(index), error.message() };
}

CommandError command_error_from_shell(std::string text) { return { "other", std::move(text) }; }
CommandError command_error_from_opener(std::string text) { return { "other", std::move(text) }; }
CommandError command_error_other(std::string message) { return { "other", std::move(message) }; }

CommandError command_error_from_io(int errno_value)
{
    return { "other", IoError::from_errno(errno_value).description() };
}

Json command_error_to_json(CommandError const& error)
{
    Json json = Json::object();
    json["code"] = error.code;
    json["message"] = error.message;
    return json;
}

bool is_remote(std::string_view location)
{
    return location.size() >= 7 && location.substr(0, 7) == "sftp://";
}

CommandError remote_refusal()
{
    return { "remote", "This isn\u2019t available for files on servers yet." };
}

std::string command_not_found_text(std::string_view name)
{
    return "Command " + std::string(name) + " not found";
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view problem)
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(problem);
}

std::string missing_key_text(std::string_view command, std::string_view key)
{
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

}

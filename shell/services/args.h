#pragma once

#include "shell/bridge/request.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvel::shell {

// Small readers for the arguments of shell service calls.
std::optional<std::string> text_arg(Json const& args, std::string_view key);
std::optional<std::uint64_t> id_arg(Json const& args, std::string_view key);
std::string missing_arg_text(std::string_view command, std::string_view key);

}

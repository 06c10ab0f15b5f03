/*
 * Reads one argument by key and gives nothing both when it is absent and when its type is wrong,
 * which is why the error text names the two together.
 */
#include "shell/services/args.h"

namespace korvel::shell {

std::optional<std::string> text_arg(Json const& args, std::string_view key)
{
    auto found = args.find(key);
    if (found == args.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

std::optional<std::uint64_t> id_arg(Json const& args, std::string_view key)
{
    auto found = args.find(key);
    // Only a non-negative whole number passes: 7 does, while -1, 7.5 and "7" do not.
    if (found == args.end() || !found->is_number_unsigned())
        return std::nullopt;
    return found->get<std::uint64_t>();
}

std::string missing_arg_text(std::string_view command, std::string_view key)
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: missing or wrong type";
}

}

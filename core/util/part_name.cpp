#include "core/util/part_name.h"

#include <atomic>
#include <charconv>
#include <unistd.h>

namespace korvel {

std::string make_part_name()
{
    static std::atomic<unsigned long long> counter { 0 };
    return std::string(part_name_prefix) + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

std::optional<pid_t> part_name_owner(std::string_view name)
{
    if (!name.starts_with(part_name_prefix))
        return std::nullopt;
    name.remove_prefix(part_name_prefix.size());
    auto dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size())
        return std::nullopt;
    long long pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
    if (error != std::errc {} || end != name.data() + dash || pid <= 0 || pid > 0x7fffffff)
        return std::nullopt;
    for (char c : name.substr(dash + 1))
        if (c < '0' || c > '9')
            return std::nullopt;
    return static_cast<pid_t>(pid);
}

}

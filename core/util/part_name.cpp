/*
 * Builds part names from the run's stem and a counter, and reads the stem or the process id back
 * out of them.
 */
#include "core/util/part_name.h"

#include "core/util/owned_records.h"

#include <atomic>

namespace korvel {

std::string make_part_name()
{
    static std::atomic<unsigned long long> counter { 0 };
    return std::string(part_name_prefix) + own_record_stem() + "-" + std::to_string(++counter);
}

std::optional<std::string_view> part_name_stem(std::string_view name)
{
    if (!name.starts_with(part_name_prefix))
        return std::nullopt;
    name.remove_prefix(part_name_prefix.size());
    // A stem holds no dash, so the first one ends it: ".korvel-part-12-3" gives the stem "12" and
    // the number "3".
    auto dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size())
        return std::nullopt;
    for (char c : name.substr(dash + 1))
        if (c < '0' || c > '9')
            return std::nullopt;
    auto stem = name.substr(0, dash);
    if (!read_record_stem(stem))
        return std::nullopt;
    // Points into the caller's text, so it must not outlive that.
    return stem;
}

std::optional<pid_t> part_name_owner(std::string_view name)
{
    auto stem = part_name_stem(name);
    if (!stem)
        return std::nullopt;
    return read_record_stem(*stem)->pid;
}

}

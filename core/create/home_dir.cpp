/*
 * Finds the user's home folder, from the environment before the user database, and joins path
 * pieces as plain text.
 */
#include "core/create/home_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace korvel::create {

std::optional<std::string> home_dir()
{
    if (char const* home = std::getenv("HOME"); home && *home)
        return std::string(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd record { };
    passwd* found = nullptr;
    // A user without a record gives 0 with a null `found`, so both are tested. The record's
    // strings lie in `buffer`, hence the copy in the answer.
    if (getpwuid_r(getuid(), &record, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    if (!found->pw_dir || !*found->pw_dir)
        return std::nullopt;
    return std::string(found->pw_dir);
}

std::string join_path(std::string_view folder, std::string_view name)
{
    std::string joined(folder);
    // An empty folder also gets the slash, so "" and "a" give "/a".
    if (joined.empty() || joined.back() != '/')
        joined += '/';
    joined += name;
    return joined;
}

}

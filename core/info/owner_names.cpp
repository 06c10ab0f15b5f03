#include "core/info/owner_names.h"

#include "core/util/utf8.h"

#include <grp.h>
#include <pwd.h>
#include <vector>

namespace korvel::info {

namespace {

// One zero-filled buffer per look-up and no second try with a larger one: a record that does
// not fit is shown by its number.
constexpr std::size_t lookup_buffer_size = 4096;

}

std::string user_name(uid_t uid)
{
    std::vector<char> buffer(lookup_buffer_size, 0);
    struct passwd record { };
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &record, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name || !*found->pw_name)
        return std::to_string(uid);
    return lossy_utf8(found->pw_name);
}

std::string group_name(gid_t gid)
{
    std::vector<char> buffer(lookup_buffer_size, 0);
    struct group record { };
    struct group* found = nullptr;
    if (::getgrgid_r(gid, &record, buffer.data(), buffer.size(), &found) != 0 || !found || !found->gr_name || !*found->gr_name)
        return std::to_string(gid);
    return lossy_utf8(found->gr_name);
}

}

#pragma once

#include <string>
#include <sys/types.h>

namespace korvel::info {

// The user's name from the user database, or the id in decimal when there is no such record or
// the look-up fails. Safe to call from several threads at once.
std::string user_name(uid_t uid);
std::string group_name(gid_t gid);

}

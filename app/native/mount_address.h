#pragma once

#include "core/error/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvel::native {

// What a share address says, read before anything is mounted.
struct MountAddress {
    std::string scheme; // lower case: smb, afp, http or https
    std::string host;   // without brackets or user part
    std::string share;  // the first path piece, decoded; empty when the address names none
    std::vector<std::string> rest; // the further pieces, decoded
};

// Reads an address of the four schemes; fails with the user's message. A decoded piece holding
// NUL, "/" or being ".." is refused, so the answer never leaves the mounted share.
Result<MountAddress> read_mount_address(std::string_view url);

// "%" with two hexadecimal digits becomes that byte; any other "%" stays. Read as lossy UTF-8.
std::string percent_decode(std::string_view piece);

}

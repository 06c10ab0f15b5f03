/*
 * Repeats write until nothing is left, since one call may take only part; a write of zero bytes
 * answers ENOSPC instead of looping forever.
 */
#include "core/util/write_all.h"

#include <cerrno>
#include <unistd.h>

namespace korvel {

int write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        if (written == 0)
            return ENOSPC;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

}

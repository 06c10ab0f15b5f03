/*
 * Gathers a descriptor's bytes in chunks of up to 16 KiB until read answers 0; a failure drops
 * what was already gathered.
 */
#include "core/util/read_whole.h"

#include <cerrno>
#include <unistd.h>

namespace korvel {

std::optional<std::string> read_whole(int fd)
{
    std::string text;
    char buffer[16384];
    for (;;) {
        auto got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

}

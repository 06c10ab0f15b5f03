/*
 * Supplies the two renames that a batch is carried out with, bundled as a BatchMoves. Both answer
 * 0 or an errno value, and AT_FDCWD makes a relative path count from the current directory.
 */
#include "core/rename/rename_pairs_locked.h"

#include "core/util/rename_exchange.h"
#include "core/util/rename_noreplace.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <stdio.h>

namespace korvel::rename {

int move_without_replacing(std::string const& from, std::string const& to)
{
    return rename_noreplace(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

// EINVAL on the first swap of a ring sends the batch through a temporary name instead.
int exchange_names(std::string const& a, std::string const& b)
{
#if defined(KORVEL_TEST_OVERRIDES)
    // Stands in for a file system that cannot swap names (some FUSE and network ones).
    if (char const* refuse = std::getenv("KORVEL_TEST_REFUSE_EXCHANGE"); refuse && *refuse)
        return EINVAL;
#endif
    return rename_exchange(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str());
}

BatchMoves system_moves()
{
    return { move_without_replacing, exchange_names };
}

}

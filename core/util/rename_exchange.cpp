/*
 * Wraps a single renameat2 call and sorts its errnos: EINVAL, ENOSYS and EOPNOTSUPP mean no
 * support, ENOENT does not.
 */
#include "core/util/rename_exchange.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>

namespace korvel {

int rename_exchange(int a_dir, char const* a_name, int b_dir, char const* b_name)
{
    if (::renameat2(a_dir, a_name, b_dir, b_name, RENAME_EXCHANGE) != 0)
        return errno;
    return 0;
}

bool exchange_unsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

}

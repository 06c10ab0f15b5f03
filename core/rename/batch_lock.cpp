/*
 * Locks one process-wide, non-recursive mutex; a holder must not call again.
 */
#include "core/rename/batch_lock.h"

namespace korvel::rename {

std::unique_lock<std::mutex> lock_batches()
{
    static std::mutex batches;
    return std::unique_lock(batches);
}

}

/*
 * Turns one conflict answer into the policy for later conflicts.
 */
#include "core/ops/job_records.h"

namespace korvel::ops {

ConflictPolicy policy_of(Resolution resolution)
{
    switch (resolution) {
    case Resolution::Replace:
        return ConflictPolicy::Replace;
    case Resolution::Skip:
        return ConflictPolicy::Skip;
    case Resolution::KeepBoth:
        return ConflictPolicy::KeepBoth;
    case Resolution::Cancel:
        return ConflictPolicy::Ask;
    }
    // A value outside the enumerators, possible through a cast, also ends up asking.
    return ConflictPolicy::Ask;
}

}

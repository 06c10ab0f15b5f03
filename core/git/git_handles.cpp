/*
 * Starts libgit2 on the first call and does nothing on later ones.
 */
#include "core/git/git_handles.h"

#include <mutex>

namespace korvel::git {

void ensure_libgit2()
{
    static std::once_flag once;
    std::call_once(once, [] { git_libgit2_init(); });
}

}

/*
 * Hands work on a path to the blocking pool, keyed by the path's disk, and pure computation to the
 * runtime's executor.
 */
#include "app/setup/pool_work.h"

#include "core/runtime/disk_call.h"

#include <boost/asio/post.hpp>

namespace korvel {

void PoolWork::run_at(std::string const& path, std::function<void()> work, std::function<void(std::string)> refused)
{
    post_on_disk(blocking_pool(), DiskKey::of(path), [work = std::move(work), refused = std::move(refused)](Error const* refusal) {
        // A null refusal means the work may run; otherwise only its message is passed on.
        if (!refusal)
            return work();
        refused(refusal->message());
    });
}

void PoolWork::compute(std::function<void()> work)
{
    boost::asio::post(m_runtime.executor(), std::move(work));
}

}

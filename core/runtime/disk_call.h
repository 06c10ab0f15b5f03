#pragma once

#include "core/runtime/blocking_pool.h"
#include "core/runtime/disk_key.h"

#include <string>
#include <type_traits>
#include <utility>

namespace korvel {

namespace detail {

template<typename Call>
struct DiskWalk {
    BlockingPool* pool;
    DiskKey key;
    Call call;

    void operator()(bool refused)
    {
        if (refused) {
            auto refusal = key.not_answering();
            return call(&refusal);
        }
        if (key.walk_on())
            return call(nullptr);
        auto disk = key.disk();
        pool->post_on(disk, std::move(*this));
    }
};

}

// Runs `call(nullptr)` on `pool` among the calls of the disk where `key`'s location lands, the
// walk there made on the way among the calls of each disk it reads (DiskKey::walk_on). When one
// of those disks has stuck calls and a full queue, `call(&refusal)` runs instead, on this thread
// or a pool thread, and must not block.
template<typename Call>
void post_on_disk(BlockingPool& pool, DiskKey key, Call call)
{
    auto disk = key.disk();
    pool.post_on(disk, detail::DiskWalk<std::decay_t<Call>> { &pool, std::move(key), std::move(call) });
}

}

#include "app/setup/pool_work.h"

#include "core/runtime/disk_key.h"

#include <boost/asio/post.hpp>

namespace korvel {

void PoolWork::run_at(std::string const& path, std::function<void()> work, std::function<void(std::string)> refused)
{
    auto key = DiskKey::of(path);
    auto const disk = key.disk();
    blocking_pool().post_on(disk, [key = std::move(key), work = std::move(work), refused = std::move(refused)](bool refuse) {
        if (!refuse)
            return work();
        refused(key.not_answering().message());
    });
}

void PoolWork::compute(std::function<void()> work)
{
    boost::asio::post(m_runtime.executor(), std::move(work));
}

}

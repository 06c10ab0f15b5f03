/*
 * Moves the caller's reference into a pool task, which frees the value there unless another owner
 * remains.
 */
#include "app/commands/drop_later.h"

#include "core/runtime/runtime.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace korvel {

void drop_on_pool(std::shared_ptr<void const> value)
{
    boost::asio::post(blocking_pool(), [value = std::move(value)]() mutable { value.reset(); });
}

}

#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace korvel {

// Frees `value` on the blocking pool instead of on the caller's thread: a large answer's parts
// (100,000 entries take longer to free than to sort) need not hold up the answer.
void drop_on_pool(std::shared_ptr<void const> value);

template<typename T>
void drop_later(T&& value)
{
    drop_on_pool(std::make_shared<std::remove_cvref_t<T> const>(std::forward<T>(value)));
}

}

#pragma once

#include "core/util/parallel.h"
#include "core/util/prefault.h"

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace korvel {

// A stable sort that sorts parts of a large list on several threads and merges them in order.
// Small lists, and machines with one thread, are sorted in place on the caller's thread.
template<typename T, typename Less>
void parallel_stable_sort(std::vector<T>& items, Less const& less)
{
    constexpr std::size_t parallel_from = 16'384;
    auto parts = parallel_parts();
    if (items.size() < parallel_from || parts < 2) {
        std::stable_sort(items.begin(), items.end(), less);
        return;
    }
    std::vector<std::size_t> bounds(parts + 1);
    for (std::size_t part = 0; part <= parts; ++part)
        bounds[part] = items.size() * part / parts;
    run_in_parallel(parts, [&](std::size_t part) {
        std::stable_sort(items.begin() + bounds[part], items.begin() + bounds[part + 1], less);
    });

    // Merge neighbouring runs, the left one first, so equal items keep their order.
    std::vector<T> buffer;
    buffer.reserve(items.size());
    prefault(buffer.data(), buffer.capacity() * sizeof(T));
    buffer.resize(items.size());
    auto* source = &items;
    auto* target = &buffer;
    for (std::size_t width = 1; width < parts; width *= 2) {
        auto pairs = (parts + 2 * width - 1) / (2 * width);
        run_in_parallel(pairs, [&](std::size_t pair) {
            auto low = bounds[pair * 2 * width];
            auto middle = bounds[std::min(parts, pair * 2 * width + width)];
            auto high = bounds[std::min(parts, pair * 2 * width + 2 * width)];
            std::merge(std::make_move_iterator(source->begin() + low), std::make_move_iterator(source->begin() + middle),
                std::make_move_iterator(source->begin() + middle), std::make_move_iterator(source->begin() + high),
                target->begin() + low, less);
        });
        std::swap(source, target);
    }
    if (source != &items)
        items = std::move(*source);
}

}

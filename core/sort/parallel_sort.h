#pragma once

#include "core/util/parallel.h"
#include "core/util/prefault.h"

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace korvel {

namespace detail {

// How many of the first `count` items of the stable merge of the sorted runs `left` and `right`
// come from `left` (which wins ties). A merge cut there and at another count can be carried out
// apart from the rest.
template<typename Iterator, typename Less>
std::size_t merge_cut(std::size_t count, Iterator left, std::size_t left_size, Iterator right, std::size_t right_size,
    Less const& less)
{
    auto low = count > right_size ? count - right_size : 0;
    auto high = std::min(count, left_size);
    while (low < high) {
        auto taken = low + (high - low) / 2;
        auto other = count - taken;
        // Too few from the left when its next item belongs before the right's last one taken.
        if (other > 0 && !less(right[other - 1], left[taken]))
            low = taken + 1;
        else
            high = taken;
    }
    return low;
}

}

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
        // Each pair's merge is cut in pieces, so that every level keeps all threads busy.
        auto pieces = std::max<std::size_t>(1, parts / pairs);
        run_in_parallel(pairs * pieces, [&](std::size_t task) {
            auto pair = task / pieces;
            auto piece = task % pieces;
            auto low = bounds[pair * 2 * width];
            auto middle = bounds[std::min(parts, pair * 2 * width + width)];
            auto high = bounds[std::min(parts, pair * 2 * width + 2 * width)];
            auto left = source->begin() + low;
            auto right = source->begin() + middle;
            auto first = (high - low) * piece / pieces;
            auto last = (high - low) * (piece + 1) / pieces;
            auto left_first = detail::merge_cut(first, left, middle - low, right, high - middle, less);
            auto left_last = detail::merge_cut(last, left, middle - low, right, high - middle, less);
            std::merge(std::make_move_iterator(left + left_first), std::make_move_iterator(left + left_last),
                std::make_move_iterator(right + (first - left_first)), std::make_move_iterator(right + (last - left_last)),
                target->begin() + low + first, less);
        });
        std::swap(source, target);
    }
    if (source != &items)
        items = std::move(*source);
}

}

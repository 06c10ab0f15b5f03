#include "core/rename/kept_bytes.h"

#include "core/rename/batch_paths.h"
#include "core/util/shown_path.h"
#include "core/util/utf8.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace korvel::rename {

namespace {

constexpr char32_t replacement = 0xFFFD;
// Stands for ill-formed bytes in the new name, which match nothing of the old one.
constexpr char32_t unmatched = 0xFFFFFFFF;
// Past this many cells the middle of the two names is not aligned, only their common ends: no
// file name is this long, and the table would cost more than the rename.
constexpr std::size_t most_cells = std::size_t { 1 } << 20;

// One character of a name and the bytes it came from.
struct Unit {
    char32_t code_point;
    std::string_view bytes;
};

std::vector<Unit> units_of(std::string_view text, char32_t ill_formed)
{
    std::vector<Unit> units;
    units.reserve(text.size());
    for (std::size_t position = 0; position < text.size();) {
        auto step = decode_utf8_step(text, position);
        auto code_point = step.kind == Utf8Step::Kind::Valid ? step.code_point : ill_formed;
        units.push_back({ code_point, text.substr(position, step.length) });
        position += step.length;
    }
    return units;
}

// For each unit of `fresh`, the unit of `old` it is aligned with, if any: the common beginning
// and end first, then a longest common subsequence of what lies between, taking the earliest
// match where several are as long.
std::vector<std::optional<std::size_t>> align(std::vector<Unit> const& old, std::vector<Unit> const& fresh)
{
    std::vector<std::optional<std::size_t>> matched(fresh.size());
    auto same = [&](std::size_t i, std::size_t j) { return old[i].code_point == fresh[j].code_point; };
    std::size_t head = 0;
    while (head < old.size() && head < fresh.size() && same(head, head)) {
        matched[head] = head;
        ++head;
    }
    auto old_end = old.size();
    auto fresh_end = fresh.size();
    while (old_end > head && fresh_end > head && same(old_end - 1, fresh_end - 1)) {
        matched[fresh_end - 1] = old_end - 1;
        --old_end;
        --fresh_end;
    }
    auto rows = old_end - head;
    auto columns = fresh_end - head;
    if (rows == 0 || columns == 0 || (rows + 1) * (columns + 1) > most_cells)
        return matched;
    // longest[i][j]: the longest common subsequence of old[head + i..] and fresh[head + j..].
    std::vector<std::uint16_t> longest((rows + 1) * (columns + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint16_t& { return longest[i * (columns + 1) + j]; };
    for (auto i = rows; i-- > 0;) {
        for (auto j = columns; j-- > 0;)
            at(i, j) = same(head + i, head + j) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }
    for (std::size_t i = 0, j = 0; i < rows && j < columns;) {
        if (same(head + i, head + j) && at(i, j) == at(i + 1, j + 1) + 1) {
            matched[head + j] = head + i;
            ++i;
            ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    return matched;
}

}

std::string keep_unchanged_bytes(std::string_view old_name, std::string_view new_name)
{
    if (is_valid_utf8(old_name) || !holds_replacement(new_name))
        return std::string(new_name);
    auto old = units_of(old_name, replacement);
    auto fresh = units_of(new_name, unmatched);
    auto matched = align(old, fresh);
    std::string kept;
    kept.reserve(new_name.size());
    for (std::size_t j = 0; j < fresh.size(); ++j) {
        bool stands_for_old_bytes = fresh[j].code_point == replacement && matched[j];
        kept += stands_for_old_bytes ? old[*matched[j]].bytes : fresh[j].bytes;
    }
    return kept;
}

std::string keep_unchanged_bytes_of(std::string_view path, std::string_view new_name)
{
    auto old_name = item_name(path);
    return old_name ? keep_unchanged_bytes(*old_name, new_name) : std::string(new_name);
}

}

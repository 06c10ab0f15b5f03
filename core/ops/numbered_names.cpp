/*
 * Finds a free name for a numbered copy. A name is split into stem, extension and first number,
 * then candidates are built and tested with fstatat, counting up until one is free. The answer
 * reserves nothing.
 */
#include "core/ops/numbered_names.h"

#include <limits>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>

namespace korvel::ops {

namespace {

// An optional "+" and ASCII digits, leading zeros allowed, fitting in 32 bits.
std::optional<std::uint32_t> read_number(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the value stays below 2^32 before the next multiplication
        // and cannot overflow 64 bits, however long the text.
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Only numbers a numbered copy could have made continue the count.
constexpr std::uint32_t smallest_continued = 2;
// The upper bound keeps years and the like whole: "trip 2024" becomes "trip 2024 2", not "trip
// 2025".
constexpr std::uint32_t largest_continued = 999;

// A dangling link counts as taken.
bool is_free(int folder, std::string const& name)
{
    struct stat st;
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0;
}

template<typename IsFree>
std::string first_free(NumberedName const& parts, IsFree const& free)
{
    for (std::uint64_t number = parts.first_number;; ++number) {
        auto candidate = numbered_name(parts, number);
        if (free(candidate))
            return candidate;
    }
}

}

NumberedName numbered_names(std::string_view name, ItemIsFolder folder)
{
    NumberedName result;
    std::string_view stem = name;
    if (folder == ItemIsFolder::No) {
        auto dot = name.rfind('.');
        // A leading dot starts no extension, so ".profile" becomes ".profile 2". Only the last dot
        // counts: "a.tar.gz" becomes "a.tar 2.gz".
        if (dot != std::string_view::npos && dot != 0) {
            result.extension = std::string(name.substr(dot));
            stem = name.substr(0, dot);
        }
    }
    auto space = stem.rfind(' ');
    // A space at the very start is no separator, since cutting there would leave an empty stem.
    if (space != std::string_view::npos && space != 0) {
        auto number = read_number(stem.substr(space + 1));
        // "report 2.txt" continues as "report 3.txt", while "report 1.txt" keeps its 1 and becomes
        // "report 1 2.txt".
        if (number && *number >= smallest_continued && *number <= largest_continued) {
            result.first_number = *number + 1;
            stem = stem.substr(0, space);
        }
    }
    result.stem = std::string(stem);
    return result;
}

std::string numbered_name(NumberedName const& parts, std::uint64_t number)
{
    return parts.stem + " " + std::to_string(number) + parts.extension;
}

std::string unique_name_in(int folder, std::string_view name, ItemIsFolder is_folder)
{
    auto parts = numbered_names(name, is_folder);
    return first_free(parts, [&](std::string const& candidate) { return is_free(folder, candidate); });
}

std::string unique_name(std::string_view path, ItemIsFolder folder)
{
    std::string_view trimmed = path;
    // "/a/b//" is treated as "/a/b"; a lone "/" is kept.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.remove_suffix(1);
    auto slash = trimmed.rfind('/');
    std::string parent;
    std::string_view last = trimmed;
    if (slash != std::string_view::npos) {
        // For "/b" the slash is at 0 and the parent must stay "/", not become empty.
        parent = std::string(trimmed.substr(0, slash == 0 ? 1 : slash));
        last = trimmed.substr(slash + 1);
    }
    // These name no entry of their own, so the stem is empty and the candidates are " 2", " 3" and
    // so on.
    std::string name = (last.empty() || last == "." || last == "..") ? std::string() : std::string(last);
    auto in_parent = [&](std::string const& candidate_name) {
        // A path without a slash stays relative, and AT_FDCWD below tests it against the working
        // directory.
        if (slash == std::string_view::npos)
            return candidate_name;
        return (parent == "/" ? parent : parent + "/") + candidate_name;
    };
    auto parts = numbered_names(name, folder);
    return in_parent(first_free(parts, [&](std::string const& candidate) { return is_free(AT_FDCWD, in_parent(candidate)); }));
}

}

/*
 * Expands a replacement template in one pass, appending to the caller's string. Plain text is
 * copied up to the next "$", the reference behind it is looked up by number or by name, and the
 * scan goes on after it. Inserted group text is not scanned again, so a "$" inside a match stays a
 * plain character.
 */
#include "core/rename/replacement_template.h"

#include <cstdint>

namespace korvel::rename {

namespace {

bool is_reference_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_all_digits(std::string_view text)
{
    // Empty text would pass as digits, but read_reference never returns an empty name.
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// A number too large for any group names no group.
std::optional<std::size_t> parse_group_number(std::string_view digits)
{
    std::size_t value = 0;
    for (char c : digits) {
        // Checked before multiplying: up to this bound, value * 10 + 9 still fits.
        if (value > (SIZE_MAX - 9) / 10)
            return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
}

std::optional<std::string_view> group_text(std::string_view reference, MatchGroups const& groups)
{
    std::optional<std::size_t> number;
    if (is_all_digits(reference)) {
        number = parse_group_number(reference);
    } else if (auto found = groups.names.find(std::string(reference)); found != groups.names.end()) {
        number = static_cast<std::size_t>(found->second);
    }
    // by_number includes the whole match, so with two groups it has three entries: 2 is found and
    // 3 is not.
    if (!number || *number >= groups.by_number.size())
        return std::nullopt;
    return groups.by_number[*number];
}

// The reference after the "$" at `dollar`: its text and where the template goes on. None when
// the "$" starts no valid reference.
struct Reference {
    std::string_view name;
    std::size_t end;
};

std::optional<Reference> read_reference(std::string_view replacement, std::size_t dollar)
{
    auto start = dollar + 1;
    if (start < replacement.size() && replacement[start] == '{') {
        auto close = replacement.find('}', start + 1);
        if (close == std::string_view::npos || close == start + 1)
            return std::nullopt;
        // For "${12}" at the start, start is 1 and close is 4: the name is the two characters "12"
        // and the scan resumes at 5.
        return Reference { replacement.substr(start + 1, close - start - 1), close + 1 };
    }
    auto end = start;
    while (end < replacement.size() && is_reference_character(replacement[end]))
        ++end;
    if (end == start)
        return std::nullopt;
    return Reference { replacement.substr(start, end - start), end };
}

}

void expand_replacement(std::string& out, std::string_view replacement, MatchGroups const& groups)
{
    std::size_t position = 0;
    while (position < replacement.size()) {
        auto dollar = replacement.find('$', position);
        if (dollar == std::string_view::npos) {
            out.append(replacement.substr(position));
            return;
        }
        out.append(replacement.substr(position, dollar - position));
        // Tested before any reference is read, so "$$1" gives the text "$1" and not a "$" followed
        // by group 1.
        if (dollar + 1 < replacement.size() && replacement[dollar + 1] == '$') {
            out += '$';
            position = dollar + 2;
            continue;
        }
        auto reference = read_reference(replacement, dollar);
        if (!reference) {
            out += '$';
            position = dollar + 1;
            continue;
        }
        if (auto text = group_text(reference->name, groups))
            out.append(*text);
        position = reference->end;
    }
}

}

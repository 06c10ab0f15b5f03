/*
 * Orders two versions by major, minor and patch, and turns to the pre-release text only when all
 * three are equal. That text is split at its dots and compared part by part until one differs.
 */
#include "shell/services/updater/version_order.h"

#include <charconv>
#include <string_view>
#include <vector>

namespace korvel::shell::updater {

namespace {

std::vector<std::string_view> identifiers(std::string_view text)
{
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        auto dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    return parts;
}

// True only if the whole part is digits: "1a" stops at the letter and counts as text.
bool numeric(std::string_view part, std::uint64_t& number)
{
    if (part.empty())
        return false;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
    return error == std::errc() && end == part.data() + part.size();
}

// Comparing instead of subtracting avoids wrap-around with unsigned values.
int sign(auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); }

int compare_pre_release(std::string_view a, std::string_view b)
{
    // A version without a pre-release outranks one with it.
    if (a.empty() || b.empty())
        return sign(!a.empty() ? 0 : 1, !b.empty() ? 0 : 1);
    auto left = identifiers(a);
    auto right = identifiers(b);
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
        std::uint64_t x = 0, y = 0;
        bool x_numeric = numeric(left[i], x), y_numeric = numeric(right[i], y);
        // A number ranks below text, so "alpha.1" is older than "alpha.beta".
        int order = 0;
        // As numbers 9 comes before 10; as text it would not.
        if (x_numeric && y_numeric)
            order = sign(x, y);
        else if (x_numeric != y_numeric)
            order = x_numeric ? -1 : 1;
        else
            order = left[i].compare(right[i]) < 0 ? -1 : (left[i] == right[i] ? 0 : 1);
        if (order != 0)
            return order;
    }
    // With all shared parts equal, the longer one is newer: "alpha" is older than "alpha.1".
    return sign(left.size(), right.size());
}

}

int compare_versions(SemanticVersion const& a, SemanticVersion const& b)
{
    if (int order = sign(a.major, b.major))
        return order;
    if (int order = sign(a.minor, b.minor))
        return order;
    if (int order = sign(a.patch, b.patch))
        return order;
    return compare_pre_release(a.pre_release, b.pre_release);
}

}

/*
 * Takes paths apart and joins them by their text, without asking the disk. Parents and segments
 * both rest on one trimming step, so different spellings of a path's tail give the same parent.
 */
#include "core/local/local_path.h"

#include <algorithm>

namespace korvel {

namespace {

// Takes off trailing slashes (never a leading root slash) and trailing "." components (never the
// "." that opens a relative path, which is a component of its own).
std::string_view trim_tail(std::string_view text)
{
    // Each cut can expose another: "/a/./" becomes "/a/.", "/a/" and then "/a". Only the dot of
    // "/." is taken, so "/." ends as "/".
    for (;;) {
        if (text.size() > 1 && text.back() == '/') {
            text.remove_suffix(1);
            continue;
        }
        if (text.ends_with("/.")) {
            text.remove_suffix(1);
            continue;
        }
        return text;
    }
}

std::string segment_name(std::string_view path)
{
    auto trimmed = trim_tail(path);
    auto slash = trimmed.rfind('/');
    auto last = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    if (last.empty() || last == "." || last == "..")
        return std::string(path);
    return std::string(last);
}

}

std::optional<std::string> local_parent(std::string_view path)
{
    auto trimmed = trim_tail(path);
    if (trimmed.empty() || trimmed == "/")
        return std::nullopt;
    auto slash = trimmed.rfind('/');
    // A lone relative name has the empty text as its parent, not none.
    if (slash == std::string_view::npos)
        return std::string();
    // The slash is kept for the trim, so "/a" gives "/" while "a//b" gives "a".
    return std::string(trim_tail(trimmed.substr(0, slash + 1)));
}

std::vector<Segment> local_segments(std::string_view path)
{
    std::vector<Segment> segments;
    std::optional<std::string> current { std::string(path) };
    // Ends because each parent is shorter. "a/b" yields "a/b", "a" and "", reversed below.
    while (current) {
        segments.push_back({ segment_name(*current), *current });
        current = local_parent(*current);
    }
    std::reverse(segments.begin(), segments.end());
    return segments;
}

std::string local_join(std::string_view base, std::string_view name)
{
    if (name.starts_with('/'))
        return std::string(name);
    std::string joined;
    joined.reserve(base.size() + 1 + name.size());
    joined.append(base);
    if (!base.empty() && base.back() != '/')
        joined.push_back('/');
    joined.append(name);
    return joined;
}

}

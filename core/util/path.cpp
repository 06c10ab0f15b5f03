/*
 * Cuts paths at each "/" and compares them as text; is_folder alone asks the disk. The parts
 * handed out are views into the caller's string, which has to outlive them.
 */
#include "core/util/path.h"

#include <algorithm>
#include <sys/stat.h>

namespace korvel {

PathComponents path_components(std::string_view path)
{
    PathComponents result;
    result.absolute = !path.empty() && path.front() == '/';
    std::size_t position = 0;
    bool first = true;
    // A path ending in "/" still gets a last, empty part, which is dropped; position then becomes
    // size() + 1 and ends the loop.
    while (position <= path.size()) {
        auto slash = path.find('/', position);
        if (slash == std::string_view::npos)
            slash = path.size();
        auto part = path.substr(position, slash - position);
        // "./a" keeps its "." and so differs from "a", while "/./a" reads as "/a". A ".." is kept
        // as a part.
        bool keep_leading_dot = first && !result.absolute && part == ".";
        if (!part.empty() && (part != "." || keep_leading_dot))
            result.parts.push_back(part);
        first = false;
        position = slash + 1;
    }
    return result;
}

std::vector<std::string_view> lexical_parts(std::string_view path)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        auto part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // With nothing left to take back the ".." is dropped, in relative paths too:
            // "a/../../b" gives "b".
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    return parts;
}

bool paths_equal(std::string_view a, std::string_view b)
{
    auto left = path_components(a);
    auto right = path_components(b);
    return left.absolute == right.absolute && left.parts == right.parts;
}

bool path_starts_with(std::string_view path, std::string_view prefix)
{
    auto whole = path_components(path);
    auto head = path_components(prefix);
    // The size check has to come first, since std::equal reads as many parts of the path as the
    // prefix has. Whole parts are compared, so "/ab" does not start with "/a".
    if (whole.absolute != head.absolute || head.parts.size() > whole.parts.size())
        return false;
    return std::equal(head.parts.begin(), head.parts.end(), whole.parts.begin());
}

bool has_nul(std::string_view path)
{
    return path.find('\0') != std::string_view::npos;
}

bool is_folder(std::string const& path)
{
    struct stat status { };
    // The NUL check comes before stat, which would otherwise look up only the text in front of the
    // NUL.
    return !path.empty() && !has_nul(path) && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

Result<void> check_no_nul(std::string_view path)
{
    if (has_nul(path))
        return Error::io(path, IoError::custom("file name contained an unexpected NUL byte"));
    return { };
}

}

/*
 * Splits an absolute path into folder and name, and joins the two again, as text alone.
 */
#include "core/util/plain_path.h"

#include "core/util/path.h"

namespace korvel {

std::optional<PlainPath> split_plain_path(std::string_view path)
{
    auto components = path_components(path);
    if (!components.absolute || components.parts.empty())
        return std::nullopt;
    auto name = components.parts.back();
    if (name == "." || name == "..")
        return std::nullopt;
    std::string parent;
    // Stops before the last part: "/a//b/" gives "/a" and "b", and "/b" leaves the parent empty,
    // which becomes "/".
    for (std::size_t i = 0; i + 1 < components.parts.size(); ++i) {
        parent += "/";
        parent += components.parts[i];
    }
    return PlainPath { parent.empty() ? "/" : parent, std::string(name) };
}

std::string join_path(std::string_view folder, std::string_view name)
{
    std::string out(folder);
    // An empty folder counts as the root: "" and "a" give "/a".
    if (out.empty() || out.back() != '/')
        out += '/';
    out += name;
    return out;
}

}

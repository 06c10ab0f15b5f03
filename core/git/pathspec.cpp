/*
 * Turns a folder into the pathspec that limits a status read to it: relative_prefix finds its
 * place in the work tree, and folder_pathspec escapes that and adds the wildcard.
 */
#include "core/git/pathspec.h"

#include "core/util/path.h"
#include "core/util/utf8.h"

namespace korvel::git {

std::optional<std::string> relative_prefix(std::string_view work_tree, std::string_view path)
{
    auto tree = path_components(work_tree);
    auto folder = path_components(path);
    if (folder.parts.size() < tree.parts.size())
        return std::nullopt;
    for (std::size_t i = 0; i < tree.parts.size(); ++i) {
        // Whole components are compared, so /w/proj2 does not count as lying inside /w/proj.
        if (folder.parts[i] != tree.parts[i])
            return std::nullopt;
    }
    std::string prefix;
    for (std::size_t i = tree.parts.size(); i < folder.parts.size(); ++i) {
        if (i == tree.parts.size() && folder.parts[i] == ".git")
            return std::nullopt;
        if (!prefix.empty())
            prefix += '/';
        prefix += lossy_utf8(folder.parts[i]);
    }
    return prefix;
}

std::string escape_pathspec(std::string_view path)
{
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

std::string folder_pathspec(std::string_view prefix)
{
    std::string pathspec;
    if (!prefix.empty() && (prefix.front() == '!' || prefix.front() == '#'))
        pathspec += '\\';
    pathspec += escape_pathspec(prefix);
    pathspec += "/*";
    return pathspec;
}

}

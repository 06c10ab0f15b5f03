/*
 * Maps a shown path back to the bytes on disk, from left to right. real_path_of_shown drives the
 * loop: while the walk names a folder, it lists that folder and hands the names to take_names,
 * which appends the match and advances to the next component in doubt. Each match extends the
 * resolved prefix, so later folders are opened by their real bytes. release_path moves the result
 * out and therefore comes last.
 */
#include "core/util/shown_path.h"

#include "core/util/utf8.h"

#include <cerrno>
#include <dirent.h>
#include <memory>

namespace korvel {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}

bool holds_replacement(std::string_view text)
{
    return text.find(replacement) != std::string_view::npos;
}

Result<std::string> real_name_of_shown(std::vector<std::string> const& names, std::string_view shown)
{
    std::string const* found = nullptr;
    for (auto const& name : names) {
        if (lossy_utf8(name) != shown)
            continue;
        // The search goes on after the first match, because only a full pass shows whether the
        // name is ambiguous.
        if (found)
            return Error::other("\u201C" + std::string(shown)
                + "\u201D could be more than one item in its folder, so Korvel won\u2019t guess. Rename one of them in "
                  "another program first.");
        found = &name;
    }
    return found ? *found : std::string(shown);
}

ShownPathWalk::ShownPathWalk(std::string path)
    : m_path(std::move(path))
{
    if (m_path.empty() || m_path.front() != '/' || !holds_replacement(m_path))
        return;
    m_walked = true;
    advance();
}

void ShownPathWalk::advance()
{
    // `<=` keeps a trailing slash: in "/a/" the start reaches 3, the size, and one empty component
    // is still copied. After the last component the start is size + 1, which ends the loop.
    while (m_start <= m_path.size()) {
        auto end = m_path.find('/', m_start);
        if (end == std::string::npos)
            end = m_path.size();
        auto component = std::string_view(m_path).substr(m_start, end - m_start);
        if (holds_replacement(component)) {
            m_folder = m_resolved.empty() ? "/" : m_resolved;
            m_end = end;
            return;
        }
        m_resolved += '/';
        m_resolved += component;
        m_start = end + 1;
    }
    m_folder.reset();
}

Result<void> ShownPathWalk::take_names(std::vector<std::string> const& names)
{
    auto component = std::string_view(m_path).substr(m_start, m_end - m_start);
    auto real = real_name_of_shown(names, component);
    if (real.is_error()) {
        m_folder.reset();
        return real.release_error();
    }
    m_resolved += '/';
    m_resolved += real.value();
    m_start = m_end + 1;
    advance();
    return { };
}

std::string ShownPathWalk::release_path()
{
    return m_walked ? std::move(m_resolved) : std::move(m_path);
}

Result<std::vector<std::string>> local_names(std::string const& folder)
{
    std::vector<std::string> names;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir)
        return error_from_io(folder, errno);
    // readdir answers null both at the end and on failure, and only a failure sets errno, so it
    // must be zero beforehand.
    errno = 0;
    while (auto* entry = ::readdir(dir.get())) {
        std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    // Names that stop short are no list of the folder's names.
    if (errno != 0)
        return error_from_io(folder, errno);
    return names;
}

Result<std::string> real_path_of_shown(std::string path)
{
    ShownPathWalk walk(std::move(path));
    while (walk.folder()) {
        auto names = local_names(*walk.folder());
        // An unreadable folder gives an empty list, so the component keeps its shown text and the
        // walk continues.
        TRY(walk.take_names(names.is_error() ? std::vector<std::string>() : names.release_value()));
    }
    return walk.release_path();
}

}

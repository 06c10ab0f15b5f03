#include "core/ops/folder_stack.h"

#include <cerrno>
#include <fcntl.h>

namespace korvel::ops {

namespace {

// Descriptors held per walk beyond the starting folder; a copy holds two walks, a merge that
// copies four.
constexpr std::size_t open_levels = 16;

}

FolderStack::FolderStack(Fd top, std::string path)
    : m_path(std::move(path))
{
    m_levels.push_back(Level { std::move(top), m_path.size(), m_path.size() });
}

std::string_view FolderStack::name() const
{
    auto const& level = m_levels.back();
    return std::string_view(m_path).substr(level.name_offset);
}

ItemAt FolderStack::item(std::string_view name) const
{
    return ItemAt { folder(), std::string(name), { }, m_path };
}

void FolderStack::push(Fd fd, std::string_view name)
{
    if (m_path.empty() || m_path.back() != '/')
        m_path += '/';
    auto offset = m_path.size();
    m_path += name;
    m_levels.push_back(Level { std::move(fd), m_path.size(), offset });
    if (m_levels.size() <= open_levels + 1)
        return;
    // The level leaving the window keeps who it is, to be checked when it is reopened.
    auto& closing = m_levels[m_levels.size() - open_levels - 1];
    struct stat st;
    if (closing.fd && ::fstat(closing.fd.get(), &st) == 0) {
        closing.device = st.st_dev;
        closing.inode = st.st_ino;
    }
    closing.fd.reset();
}

Result<void> FolderStack::pop()
{
    Fd below = std::move(m_levels.back().fd);
    m_levels.pop_back();
    m_path.resize(m_levels.back().path_length);
    auto& level = m_levels.back();
    if (level.fd)
        return { };
    Fd above(::openat(below.get(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A folder that may be written in but not read was opened only to work in; so it is again.
    if (!above && errno == EACCES)
        above = Fd(::openat(below.get(), "..", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!above)
        return error_from_io(m_path, errno);
    struct stat st;
    if (::fstat(above.get(), &st) != 0)
        return error_from_io(m_path, errno);
    if (st.st_dev != level.device || st.st_ino != level.inode)
        return Error::io(m_path, IoError::custom("the folder was moved while it was being worked on"));
    level.fd = std::move(above);
    return { };
}

Result<OpenedFolder> open_and_list(ItemAt const& item)
{
    auto fd = TRY(open_folder_at(item));
    std::vector<std::string> names;
    if (int error = read_names(fd.get(), names))
        return error_from_io(item.path(), error);
    return OpenedFolder { std::move(fd), std::move(names) };
}

}

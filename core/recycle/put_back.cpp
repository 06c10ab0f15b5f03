#include "core/recycle/put_back.h"

#include "core/recycle/trash_dir.h"
#include "core/recycle/trash_info.h"
#include "core/util/fd.h"
#include "core/util/path.h"
#include "core/util/plain_path.h"
#include "core/util/rename_noreplace.h"
#include "core/util/utf8.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::recycle {

namespace {

// The original's bytes as the ".trashinfo" file recorded them, when they show as `original`;
// the record's text cannot carry a name that is not UTF-8.
std::string original_bytes(std::string const& original, std::string const& trash, int info, std::string const& name)
{
    // A ".trashinfo" file is a few hundred bytes; more than this is not one of ours.
    constexpr std::size_t limit = 64 * 1024;
    auto recorded = read_trash_info_path(read_trash_info_file(info, name + ".trashinfo", limit).value_or(""));
    if (!recorded || recorded->empty())
        return original;
    std::string absolute = *recorded;
    if (absolute.front() != '/') {
        // A volume's trash records paths relative to the volume's top folder.
        auto trash_parts = path_components(trash);
        std::size_t up = trash_parts.parts.size() >= 2 && trash_parts.parts[trash_parts.parts.size() - 2] == ".Trash" ? 2 : 1;
        std::string top;
        for (std::size_t i = 0; i + up < trash_parts.parts.size(); ++i) {
            top += "/";
            top += trash_parts.parts[i];
        }
        absolute = top + "/" + absolute;
    }
    if (paths_equal(lossy_utf8(absolute), original))
        return absolute;
    return original;
}

}

Result<void> put_back(Trashed const& item)
{
    return PutBack()(item);
}

int PutBack::open_folder(Folder& folder, std::string const& path, int flags)
{
    if (folder.fd && *folder.fd && folder.path == path)
        return folder.fd->get();
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
    int error = errno;
    // A new Fd, not a reset one: records waiting for removal still hold the last.
    folder.fd = std::make_shared<Fd>(fd);
    folder.path = fd >= 0 ? path : std::string();
    errno = error;
    return fd;
}

void PutBack::remove_records()
{
    for (auto const& record : m_records)
        ::unlinkat(record.info->get(), record.name.c_str(), 0);
    m_records.clear();
}

Result<void> PutBack::operator()(Trashed const& item)
{
    TRY(check_no_nul(item.original));
    TRY(check_no_nul(item.token));
    auto target = split_plain_path(item.original);
    if (!target)
        return Error::other("\u201C" + lossy_utf8(item.original) + "\u201D can\u2019t be put back there");
    auto source = split_plain_path(item.token);
    auto files_folder = source ? split_plain_path(source->parent) : std::nullopt;
    if (!source || !files_folder || files_folder->name != "files" || !is_trash_folder(files_folder->parent, ::getuid()))
        return Error::other("\u201C" + lossy_utf8(item.token) + "\u201D is not an item in the Trash");

    struct stat st;
    if (::lstat(item.original.c_str(), &st) == 0)
        return Error::already_exists(item.original);

    int files = open_folder(m_files, source->parent, 0);
    if (files < 0)
        return error_from_io(item.original, errno);
    int info = open_folder(m_info, files_folder->parent + "/info", O_NOFOLLOW);

    // A name shown without U+FFFD is its own bytes; only one with it needs the bytes its record has.
    bool lossy = item.original.find("\uFFFD") != std::string::npos;
    auto wanted = info >= 0 && lossy ? original_bytes(item.original, files_folder->parent, info, source->name) : item.original;
    auto wanted_split = split_plain_path(wanted);
    if (!wanted_split)
        wanted_split = target;
    Fd destination(::open(wanted_split->parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!destination)
        return error_from_io(item.original, errno);
    int moved = rename_noreplace(files, source->name.c_str(), destination.get(), wanted_split->name.c_str());
    if (moved != 0)
        return error_from_io(item.original, moved);
    if (info >= 0)
        m_records.push_back({ m_info.fd, source->name + ".trashinfo" });
    return { };
}

}

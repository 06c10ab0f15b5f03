/*
 * Reads an item's status, and for a folder the number of its direct children, into a Details.
 * details() reads the item itself first and then, for a link, its target, whose status takes over
 * when it can be read. The status chosen supplies the mode, owner, group and access time, and
 * decides whether count_items runs.
 */
#include "core/info/details.h"

#include "core/entry/entry_time.h"
#include "core/entry/file_flags.h"
#include "core/info/owner_names.h"
#include "core/util/fd.h"
#include "core/util/path.h"
#include "core/util/utf8.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvel::info {

namespace {

struct ItemStatus {
    std::uint32_t mode { 0 }; // Type and permission bits.
    uid_t uid { 0 };
    gid_t gid { 0 };
    FileTime accessed;
};

// Answers the status, or the errno of the failed statx.
int read_status(char const* path, int flags, ItemStatus& out)
{
    // `flags` decides what a link yields: AT_SYMLINK_NOFOLLOW reads the link itself, 0 its target.
    struct statx status { };
    if (::statx(AT_FDCWD, path, flags, STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_ATIME, &status) != 0)
        return errno;
    out.mode = status.stx_mode;
    out.uid = status.stx_uid;
    out.gid = status.stx_gid;
    out.accessed = { status.stx_atime.tv_sec, status.stx_atime.tv_nsec };
    return 0;
}

std::optional<std::string> read_link_text(char const* path)
{
    std::vector<char> buffer(PATH_MAX);
    while (true) {
        auto length = ::readlink(path, buffer.data(), buffer.size());
        if (length < 0)
            return std::nullopt;
        // readlink adds no NUL and does not report a cut, so only a length below the buffer's size
        // proves the text whole.
        if (static_cast<std::size_t>(length) < buffer.size())
            return lossy_utf8(std::string_view(buffer.data(), static_cast<std::size_t>(length)));
        // The text may have been cut to the buffer: try again with room to spare.
        buffer.resize(buffer.size() * 2);
    }
}

bool is_hidden_child(int folder, char const* name)
{
    // The dot settles it without reading the file's flags.
    if (name[0] == '.')
        return true;
    return (read_file_flags(folder, name) & hidden_file_flag) != 0;
}

struct Counts {
    std::uint64_t items { 0 };
    std::uint64_t hidden { 0 };
};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Counts the folder's items and the hidden ones among them; nothing below it is visited.
std::optional<Counts> count_items(char const* path)
{
    Fd fd(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    int folder = fd.get();
    // fdopendir takes over the descriptor only on success, so `fd` keeps it until then. The number
    // in `folder` stays usable for the flag reads while `dir` is open.
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(folder));
    if (!dir)
        return std::nullopt;
    fd.release(); // The DIR owns the descriptor now.
    Counts counts;
    while (auto* item = ::readdir(dir.get())) {
        char const* name = item->d_name;
        // Skips exactly "." and ".."; names such as ".a" or "..." go on and count as hidden.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        ++counts.items;
        if (is_hidden_child(folder, name))
            ++counts.hidden;
    }
    return counts;
}

void fill_mode_owner_group(Details& details, ItemStatus const& status)
{
    details.permissions = permission_text(status.mode);
    char octal[8];
    // The mask drops the type bits, so 0100644 gives "644". At most four digits remain, which fit
    // the buffer with their NUL.
    std::snprintf(octal, sizeof octal, "%o", status.mode & 07777u);
    details.mode = octal;
    details.owner = user_name(status.uid);
    details.group = group_name(status.gid);
}

}

std::string permission_text(std::uint32_t mode)
{
    static constexpr char letters[] = "rwxrwxrwx";
    std::string text(9, '-');
    for (int i = 0; i < 9; ++i) {
        // The tested bit moves from the owner's read to the others' execute: i = 3 tests 0040, the
        // group's read, and i = 8 tests 0001.
        if (mode & (0400u >> i))
            text[i] = letters[i];
    }
    return text;
}

Result<Details> details(std::string const& path)
{
    // A NUL would cut the path short in the c_str() calls below, and another item would be
    // described.
    TRY(check_no_nul(path));
    ItemStatus own;
    if (int failure = read_status(path.c_str(), AT_SYMLINK_NOFOLLOW, own))
        return error_from_io(path, failure);
    bool is_link = S_ISLNK(own.mode);
    ItemStatus status = own;
    // A link that cannot be followed is described by itself.
    if (is_link && read_status(path.c_str(), 0, status) != 0)
        status = own;

    Details details;
    details.accessed = milliseconds_since_epoch(status.accessed);
    // Asks is_link, taken from the item's own status, because `status` may describe the target by
    // now.
    if (is_link)
        details.link_target = read_link_text(path.c_str());
    // The open in count_items follows links, so a link to a folder gets the counts of its target.
    if (S_ISDIR(status.mode)) {
        if (auto counts = count_items(path.c_str())) {
            details.items = counts->items;
            details.hidden_items = counts->hidden;
        }
    }
    fill_mode_owner_group(details, status);
    return details;
}

}

#include "core/recycle/trash_item.h"

#include "core/ops/numbered_names.h"
#include "core/recycle/trash_info.h"
#include "core/util/fd.h"
#include "core/util/path.h"
#include "core/util/plain_path.h"
#include "core/util/rename_noreplace.h"
#include "core/util/utf8.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::recycle {

namespace {

Error could_not_move(std::string_view path, std::string const& why)
{
    return Error::other("Could not move \u201C" + lossy_utf8(path) + "\u201D to the Trash: " + why);
}

Error could_not_move(std::string_view path, IoError const& error)
{
    return could_not_move(path, error.description());
}

Error move_failure(std::string_view path, int error)
{
    if (error == ENOENT)
        return Error::not_found(path);
    if (error == EACCES || error == EPERM)
        return Error::permission_denied(path);
    return could_not_move(path, IoError::from_errno(error));
}

bool write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        auto written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The path the ".trashinfo" file records: absolute for the home trash, relative to the top
// folder for a volume's trash.
std::string recorded_path(PlainPath const& split, TrashDir const& trash)
{
    std::string absolute = split.parent == "/" ? "/" + split.name : split.parent + "/" + split.name;
    if (!trash.top)
        return absolute;
    char resolved[PATH_MAX];
    if (!::realpath(split.parent.c_str(), resolved))
        return absolute;
    std::string parent = resolved;
    std::string full = parent == "/" ? "/" + split.name : parent + "/" + split.name;
    auto const& top = *trash.top;
    if (top == "/")
        return full.substr(1);
    if (full.size() > top.size() && full.starts_with(top) && full[top.size()] == '/')
        return full.substr(top.size() + 1);
    return full;
}

}

Result<std::optional<Trashed>> move_to_trash(std::string_view path, TrashDir const& trash,
    std::optional<std::string_view> original)
{
    TRY(check_no_nul(path));
    auto split = split_plain_path(path);
    if (!split)
        return Error::invalid_name(lossy_utf8(path));
    auto shown = original ? split_plain_path(*original) : split;
    if (!shown)
        return Error::invalid_name(lossy_utf8(*original));
    struct stat st;
    if (::lstat(std::string(path).c_str(), &st) != 0)
        return move_failure(path, errno);
    Fd parent(::open(split->parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent)
        return move_failure(path, errno);

    auto info_text = write_trash_info(recorded_path(*shown, trash), std::time(nullptr));
    // The name inside the Trash is kept as text so that its token names it exactly; the
    // ".trashinfo" file keeps the original bytes.
    auto parts = ops::numbered_names(lossy_utf8(shown->name),
        S_ISDIR(st.st_mode) ? ops::ItemIsFolder::Yes : ops::ItemIsFolder::No);
    std::string name = lossy_utf8(shown->name);
    for (std::uint64_t number = parts.first_number;; ++number) {
        auto info_name = name + ".trashinfo";
        Fd info(::openat(trash.info.get(), info_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!info) {
            if (errno == EEXIST) {
                name = ops::numbered_name(parts, number);
                continue;
            }
            return could_not_move(path, IoError::from_errno(errno));
        }
        if (!write_all(info.get(), info_text)) {
            int error = errno;
            ::unlinkat(trash.info.get(), info_name.c_str(), 0);
            return could_not_move(path, error ? IoError::from_errno(error) : IoError::custom("failed to write whole buffer"));
        }
        info.reset();
        int moved = rename_noreplace(parent.get(), split->name.c_str(), trash.files.get(), name.c_str());
        if (moved == 0)
            return std::optional<Trashed>(Trashed { lossy_utf8(original.value_or(path)), trash.path + "/files/" + name });
        ::unlinkat(trash.info.get(), info_name.c_str(), 0);
        if (moved == EEXIST) {
            // An item without a record sits under this name; leave it and take the next.
            name = ops::numbered_name(parts, number);
            continue;
        }
        return move_failure(path, moved);
    }
}

Result<std::optional<Trashed>> trash_item(std::string_view path)
{
    return trash_item_as(path, path);
}

Result<std::optional<Trashed>> trash_item_as(std::string_view path, std::string_view original)
{
    TRY(check_no_nul(path));
    auto split = split_plain_path(path);
    if (!split)
        return Error::invalid_name(lossy_utf8(path));
    struct stat item;
    if (::lstat(std::string(path).c_str(), &item) != 0)
        return move_failure(path, errno);

    auto home = open_home_trash();
    if (!home.is_error()) {
        struct stat trash;
        if (::fstat(home.value().files.get(), &trash) == 0 && trash.st_dev == item.st_dev)
            return move_to_trash(path, home.value(), original);
    }
    auto top = volume_top(split->parent);
    if (top.is_error())
        return top.error().is(ErrorKind::NotFound) ? Error::not_found(path) : could_not_move(path, top.error().message());
    auto volume = open_volume_trash(top.value(), ::getuid());
    if (volume.is_error())
        return could_not_move(path, volume.error().message());
    return move_to_trash(path, volume.value(), original);
}

}

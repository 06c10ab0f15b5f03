#include "core/recycle/trash_item.h"

#include "core/recycle/pending_trash_info.h"
#include "core/recycle/trash_info.h"
#include "core/recycle/trash_name.h"
#include "core/recycle/trash_steps.h"
#include "core/util/fd.h"
#include "core/util/owned_records.h"
#include "core/util/path.h"
#include "core/util/plain_path.h"
#include "core/util/rename_noreplace.h"
#include "core/util/shown_path.h"
#include "core/util/utf8.h"
#include "core/util/write_all.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// The names of a trash's "files" folder as they are shown, read the first time a name that shows
// with U+FFFD is to be compared with them.
class ShownNames {
public:
    explicit ShownNames(std::string files) : m_files(std::move(files)) { }

    // True when another name there shows as `name` does.
    bool shows_like_another(std::string const& name)
    {
        auto shown = lossy_utf8(name);
        if (!holds_replacement(shown))
            return false;
        if (!m_names)
            m_names = names_in(m_files);
        for (auto const& other : *m_names) {
            if (other != name && lossy_utf8(other) == shown)
                return true;
        }
        return false;
    }

private:
    std::string m_files;
    std::optional<std::vector<std::string>> m_names;
};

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
    // The name inside the Trash keeps the item's bytes; its token is shown with U+FFFD like any
    // other location and maps back to them, which two names that show alike would not.
    TrashNames names(shown->name, S_ISDIR(st.st_mode) ? ops::ItemIsFolder::Yes : ops::ItemIsFolder::No,
        trash_name_limit(trash.files.get(), trash.info.get()));
    ShownNames shown_names(trash.path + "/files");
    for (;;) {
        auto name = names.next();
        if (shown_names.shows_like_another(name))
            continue;
        auto info_name = name + ".trashinfo";
        // Noted before the record is reserved, so a kill before the item has moved leaves nothing
        // the next start cannot clear.
        auto note = PendingTrashInfo::note(trash.path, name, info_text);
        if (note.is_error())
            return could_not_move(path, note.error().message());
        reach(TrashStep::Noted);
        Fd info(::openat(trash.info.get(), info_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!info) {
            if (errno == EEXIST)
                continue;
            return could_not_move(path, IoError::from_errno(errno));
        }
        reach(TrashStep::Reserved);
        if (int error = write_all(info.get(), info_text); error != 0) {
            ::unlinkat(trash.info.get(), info_name.c_str(), 0);
            return could_not_move(path, IoError::from_errno(error));
        }
        info.reset();
        reach(TrashStep::Written);
        int moved = rename_noreplace(parent.get(), split->name.c_str(), trash.files.get(), name.c_str());
        if (moved == 0) {
            reach(TrashStep::Moved);
            return std::optional<Trashed>(Trashed { lossy_utf8(original.value_or(path)), trash.path + "/files/" + name });
        }
        ::unlinkat(trash.info.get(), info_name.c_str(), 0);
        // An item without a record sits under this name; leave it and take the next.
        if (moved == EEXIST)
            continue;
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

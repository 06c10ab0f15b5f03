#include "core/recycle/pending_trash_info.h"

#include "core/recycle/trash_info.h"
#include "core/util/fd.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::recycle {

namespace {

RecordFolder& notes()
{
    static RecordFolder folder;
    return folder;
}

// A path and a name hold no NUL, nor does a ".trashinfo" text: the three are joined by NULs.
struct Note {
    std::string trash;
    std::string name;
    std::string text;
};

std::string note_text(Note const& note)
{
    return note.trash + '\0' + note.name + '\0' + note.text;
}

std::optional<Note> read_note(std::string const& bytes)
{
    auto first = bytes.find('\0');
    if (first == std::string::npos)
        return std::nullopt;
    auto second = bytes.find('\0', first + 1);
    if (second == std::string::npos)
        return std::nullopt;
    Note note { bytes.substr(0, first), bytes.substr(first + 1, second - first - 1), bytes.substr(second + 1) };
    if (note.trash.empty() || note.trash.front() != '/' || note.name.empty() || note.name.find('/') != std::string::npos)
        return std::nullopt;
    return note;
}

// A ".trashinfo" file is a few hundred bytes; a note's text is the whole of one.
constexpr std::size_t note_limit = 64 * 1024;

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Removes the note's record when its item never arrived. Keep::Yes when the trash cannot be
// opened now, so a later start looks again.
RecordFolder::Keep clear(Note const& note, int& removed)
{
    Fd trash(::open(note.trash.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!trash)
        return RecordFolder::Keep::Yes;
    Fd info(::openat(trash.get(), "info", folder_flags));
    if (!info)
        return RecordFolder::Keep::No;
    Fd files(::openat(trash.get(), "files", folder_flags));
    if (files) {
        struct stat st;
        // The item arrived, or its name cannot be looked at: the record stays either way.
        if (::fstatat(files.get(), note.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
            return RecordFolder::Keep::No;
    } else if (errno != ENOENT) {
        return RecordFolder::Keep::No;
    }
    auto record_name = note.name + ".trashinfo";
    // One byte more than the note's text tells a longer record from its own.
    auto text = read_trash_info_file(info.get(), record_name, note.text.size() + 1);
    if (!text || text->size() > note.text.size() || !std::string_view(note.text).starts_with(*text))
        return RecordFolder::Keep::No;
    if (::unlinkat(info.get(), record_name.c_str(), 0) == 0)
        ++removed;
    return RecordFolder::Keep::No;
}

}

void PendingTrashInfo::set_record_dir(std::string dir)
{
    notes().set(std::move(dir));
}

Result<OwnedRecord> PendingTrashInfo::note(std::string const& trash, std::string const& name, std::string const& text)
{
    return notes().note(note_text({ trash, name, text }), RecordSync::No);
}

int PendingTrashInfo::remove_leftovers()
{
    int removed = 0;
    notes().clear_ended(note_limit, [&removed](RecordOwner const&, std::string const& bytes) {
        auto note = read_note(bytes);
        return note ? clear(*note, removed) : RecordFolder::Keep::No;
    });
    return removed;
}

}

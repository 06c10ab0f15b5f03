/*
 * Turns raw metadata into the Entry that listings show. Starting from a path, the item's own
 * metadata is read without following a link, a link is then read again through to its target, and
 * the overload that takes both merges them into the fields. The rules for links, packages and
 * hidden items therefore sit in that one overload; only an item without metadata is built apart
 * from it.
 */
#include "core/entry/entry.h"
#include "core/entry/entry_build.h"

#include "core/entry/entry_time.h"
#include "core/entry/extension.h"
#include "core/entry/file_flags.h"
#include "core/entry/metadata.h"
#include "core/util/path.h"
#include "core/util/utf8.h"

namespace korvel {

namespace {

// The extension matters for folders alone: with "app" a folder is a Package, while a regular file
// stays a File.
EntryKind kind_of(FileType type, std::string_view extension)
{
    switch (type) {
    case FileType::Directory:
        return is_package_extension(extension) ? EntryKind::Package : EntryKind::Dir;
    case FileType::Regular:
        return EntryKind::File;
    default:
        return EntryKind::Other;
    }
}

std::optional<std::int64_t> milliseconds_of(std::optional<FileTime> const& time)
{
    if (!time)
        return std::nullopt;
    return milliseconds_since_epoch(*time);
}

// The last component when it is a plain name; otherwise the whole path ("/", "/a/..").
std::string entry_name_of_path(std::string_view path)
{
    auto components = path_components(path);
    if (components.parts.empty())
        return lossy_utf8(path);
    auto last = components.parts.back();
    if (last == "." || last == "..")
        return lossy_utf8(path);
    return lossy_utf8(last);
}

}

Entry Entry::from_metadata(std::string_view path, std::string name, Metadata const& own)
{
    return entry_from_metadata(std::string(path), std::move(name), own);
}

Entry entry_from_metadata(std::string path, std::string name, Metadata const& own)
{
    std::optional<Metadata> target;
    if (own.type == FileType::Symlink) {
        // A failed read is no error here: the target stays empty and the link is listed as broken.
        auto followed = read_metadata(path, FollowLinks::Yes);
        if (!followed.is_error())
            target = followed.release_value();
    }
    return entry_from_metadata(std::move(path), std::move(name), own, target ? &*target : nullptr);
}

Entry entry_from_metadata(std::string path, std::string name, Metadata const& own, Metadata const* target)
{
    bool is_link = own.type == FileType::Symlink;
    if (!is_link)
        target = nullptr;
    bool broken = is_link && !target;
    // Kind, size, write permission and times come from the target, but the hidden flag and the
    // link mark come from the item itself. A broken link falls back to its own metadata.
    Metadata const& meta = target ? *target : own;

    Entry entry;
    entry.extension = extension_of(name);
    entry.kind = broken ? EntryKind::Other : kind_of(meta.type, entry.extension);
    // The extension can be cleared only now, because kind_of needed it to tell a package from a
    // folder.
    if (entry.kind == EntryKind::Dir)
        entry.extension.clear();
    entry.size = entry.kind == EntryKind::File ? meta.size : 0;
    entry.hidden = name.starts_with('.') || (own.flags & hidden_file_flag) != 0;
    entry.symlink = is_link;
    // Read-only means that nobody has a write bit: 0444 is, 0644 is not. Whether the current user
    // may write is not asked.
    entry.readonly = (meta.mode & 0222) == 0;
    entry.modified = milliseconds_of(meta.modified);
    entry.created = milliseconds_of(meta.created);
    entry.path = into_utf8(std::move(path));
    entry.name = std::move(name);
    return entry;
}

Entry entry_without_metadata(std::string path, std::string name)
{
    Entry entry;
    entry.extension = extension_of(name);
    entry.hidden = name.starts_with('.');
    entry.path = into_utf8(std::move(path));
    entry.name = std::move(name);
    return entry;
}

Result<Entry> Entry::from_path(std::string_view path)
{
    TRY(check_no_nul(path));
    auto own = TRY(read_metadata(path, FollowLinks::No).named(path));
    return from_metadata(path, entry_name_of_path(path), own);
}

}

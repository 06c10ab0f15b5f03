/*
 * Builds an entry from the attributes the server gave for an item. Both public functions end in
 * make_entry, which lets a link's target decide kind, size, time and read-only state when it is
 * known, and the item's own attributes otherwise. They differ in their text: sftp_entry joins the
 * path and converts server bytes, sftp_top_entry takes both strings as given.
 */
#include "core/remote/sftp/sftp_entry.h"

#include "core/entry/extension.h"
#include "core/util/utf8.h"

namespace korvel::remote::sftp {

namespace {

constexpr std::uint32_t owner_write = 0200;

EntryKind kind_of(Attributes const& attributes)
{
    // Without a mode nothing tells a file from a folder.
    if (!attributes.permissions)
        return EntryKind::Other;
    switch (*attributes.permissions & mode_type_mask) {
    case mode_folder:
        return EntryKind::Dir;
    case mode_file:
        return EntryKind::File;
    default:
        return EntryKind::Other;
    }
}

Entry make_entry(std::string path, std::string name, Attributes const& own,
                 std::optional<Attributes> const& target)
{
    bool const symlink = is_link(own);
    Attributes const& deciding = symlink && target ? *target : own;

    Entry entry;
    entry.kind = symlink && !target ? EntryKind::Other : kind_of(deciding);
    entry.size = entry.kind == EntryKind::File ? deciding.size.value_or(0) : 0;
    // Widened to 64 bits first: 1700000000 seconds times 1000 does not fit in 32.
    if (deciding.mtime)
        entry.modified = std::int64_t { *deciding.mtime } * 1000;
    entry.hidden = name.starts_with('.');
    entry.symlink = symlink;
    // Mode 0444 lacks the 0200 bit and is read-only, 0644 is not; a missing mode counts as
    // writable.
    entry.readonly = deciding.permissions && (*deciding.permissions & owner_write) == 0;
    if (entry.kind != EntryKind::Dir)
        entry.extension = extension_of(name);
    // The name is moved only now, since the hidden flag and the extension are read from it above.
    entry.path = std::move(path);
    entry.name = std::move(name);
    return entry;
}

}

Entry sftp_entry(RemoteUrl const& folder, std::string name, Attributes const& own,
                 std::optional<Attributes> const& target)
{
    // The folder's path and the name may hold the server's bytes; the entry holds text.
    auto path = into_utf8(folder.join(name));
    return make_entry(std::move(path), into_utf8(std::move(name)), own, target);
}

Entry sftp_top_entry(std::string path, std::string name, Attributes const& own,
                     std::optional<Attributes> const& target)
{
    return make_entry(std::move(path), std::move(name), own, target);
}

}

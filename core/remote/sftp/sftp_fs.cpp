/*
 * Carries out file system operations on a server by chaining requests over one connection. A
 * method of Sftp hands a Session and its arguments to a coroutine, which first turns location text
 * into a checked URL through locate, then takes the server path from it and sends its requests.
 * Failures of a request become an Error that names the server path concerned. Operations that
 * answer a single entry finish in stat_url, so the entry shows what the server holds afterwards,
 * and listing builds its entries through the same Sftp::entry.
 */
#include "core/remote/sftp/sftp_fs.h"

#include "core/remote/sftp/dir_read.h"
#include "core/remote/sftp/file_reader.h"
#include "core/remote/sftp/file_writer.h"
#include "core/remote/sftp/requests.h"
#include "core/remote/sftp/sftp_entry.h"
#include "core/remote/sftp/sftp_fs_ops.h"
#include "core/remote/sftp/sftp_locations.h"
#include "core/remote/sftp/shown_server_path.h"
#include "core/util/shown_path.h"

#include <algorithm>
#include <cassert>

namespace korvel::remote::sftp {

// The top folder may have an empty path in its URL, but a request needs a path to name, so it
// becomes "/".
std::string server_path(RemoteUrl const& url) { return url.path.empty() ? std::string("/") : url.path; }

// Takes the outcome of the check rather than a URL, so callers can pass a failed check straight in
// and get its error back without any request.
Async<RemoteUrl> real_url(std::shared_ptr<Connection> connection, Result<RemoteUrl> checked)
{
    if (checked.is_error())
        co_return checked.release_error();
    auto url = checked.release_value();
    // An entry's path has replacement characters where the server's bytes were not UTF-8, so such
    // a path does not name the item on the server. Only then is the real path looked up; other
    // paths go through unchanged and cost no request.
    if (!holds_replacement(url.path))
        co_return url;
    auto real = co_await real_server_path(std::move(connection), url.path);
    if (real.is_error())
        co_return real.release_error();
    url.path = real.release_value();
    co_return url;
}

Async<RemoteUrl> locate(Session const& session, std::string_view location)
{
    // This is a plain function, not a coroutine: both references are used up by the check before
    // it returns. The coroutine behind it owns its arguments, so the caller's text need not
    // outlive the call.
    return real_url(session.connection, check_on_server(session.root, location));
}

Entry Sftp::entry(RemoteUrl const& folder, std::string name, Attributes const& own,
    std::optional<Attributes> const& target)
{
    return sftp_entry(folder, std::move(name), own, target);
}

namespace {

// Both are checked before either is looked up, so a foreign one costs no request.
Async<std::pair<RemoteUrl, RemoteUrl>> locate_both(std::shared_ptr<Connection> connection, Result<RemoteUrl> from,
    Result<RemoteUrl> to)
{
    if (from.is_error())
        co_return from.release_error();
    if (to.is_error())
        co_return to.release_error();
    // The source is looked up before the target, one after the other; the first failure ends the
    // pair. The connection is copied here because the second lookup needs it too.
    auto source = co_await real_url(connection, std::move(from));
    if (source.is_error())
        co_return source.release_error();
    auto target = co_await real_url(connection, std::move(to));
    if (target.is_error())
        co_return target.release_error();
    co_return std::pair(source.release_value(), target.release_value());
}

Async<std::pair<RemoteUrl, RemoteUrl>> locate_pair(Session const& session, std::string_view from, std::string_view to)
{
    // Both checks run right away, as in locate, so the two views are not kept past this call.
    return locate_both(session.connection, check_on_server(session.root, from), check_on_server(session.root, to));
}

// The last non-empty piece of the path.
std::string last_name(std::string_view path)
{
    // Trailing slashes go first: "/a/b/" gives "b". A path of slashes alone, or an empty one,
    // gives an empty name, and a path without any slash is its own name.
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

Async<std::vector<Entry>> list_at(Session session, std::string location)
{
    auto checked = co_await locate(session, location);
    if (checked.is_error())
        co_return checked.release_error();
    auto url = checked.release_value();
    auto path = server_path(url);

    // The attributes that come with the names describe links themselves, so one more round of
    // requests below finds out what the links lead to.
    auto read = co_await read_remote_dir(session.connection, path);
    if (read.is_error())
        co_return sftp_error(path, read.failure());
    auto items = read.release_value();

    // Every link's target at once; each answer belongs to its item by position.
    std::vector<std::string> link_paths;
    // Paths are built from the names as the server sent them, before the entries convert them to
    // text; a converted name might not be found on the server.
    for (auto const& item : items) {
        if (is_link(item.attributes))
            link_paths.push_back(child_server_path(path, item.filename));
    }
    auto started = start_stats(*session.connection, link_paths);
    // One wait covers all the answers. A false result means that the wait was given up, and the
    // listing ends as cancelled without touching the slots.
    if (!co_await started.all->wait())
        co_return Error::cancelled();

    std::vector<Entry> entries;
    entries.reserve(items.size());
    // Two positions run side by side: i over all items and next over the slots, which exist for
    // links only. For a file, a link, a folder and a link, slots 0 and 1 belong to items 1 and 3.
    // The is_link test must match the one that filled link_paths, or answers go to the wrong
    // items.
    for (std::size_t i = 0, next = 0; i < items.size(); ++i) {
        std::optional<Attributes> target;
        if (is_link(items[i].attributes)) {
            auto reply = started.slots[next++]->try_take();
            assert(reply && "a link's answer missing after all arrived");
            auto attributes = attributes_reply(std::move(*reply));
            // A link whose target can't be read does not fail the listing: target stays empty and
            // the entry becomes kind Other.
            if (!attributes.is_error())
                target = attributes.release_value();
        }
        entries.push_back(Sftp::entry(url, std::move(items[i].filename), items[i].attributes, target));
    }
    co_return entries;
}

Async<Entry> stat_at(Session session, std::string location)
{
    auto checked = co_await locate(session, location);
    if (checked.is_error())
        co_return checked.release_error();
    auto url = checked.release_value();
    // From here on the URL is resolved, so stat_url does not check it again.
    auto request = stat_url(std::move(session), std::move(url));
    co_return co_await std::move(request);
}

Async<Stamp> stamp_at(Session session, std::string location)
{
    auto checked = co_await locate(session, location);
    if (checked.is_error())
        co_return checked.release_error();
    auto path = server_path(checked.value());
    // The stamp is that of the item itself: for a link it does not follow changes in the target.
    auto own = co_await lstat(session.connection, path);
    if (own.is_error())
        co_return sftp_error(path, own.failure());
    auto const& attributes = own.value();
    // The access time is left out: reading the item moves it on.
    Stamp stamp;
    // Attributes that the server left out count as 0, so two stamps of the same item still compare
    // equal while the server keeps leaving them out.
    stamp.size = attributes.size.value_or(0);
    stamp.modified_seconds = attributes.mtime.value_or(0);
    stamp.mode = attributes.permissions.value_or(0);
    stamp.owner = attributes.uid.value_or(0);
    stamp.group = attributes.gid.value_or(0);
    co_return stamp;
}

Async<Entry> create_dir_at(Session session, std::string parent, std::string name)
{
    // The name is checked before the parent is located, so a bad one costs no request.
    auto valid = validate_name(name);
    if (valid.is_error())
        co_return valid.release_error();
    auto checked = co_await locate(session, parent);
    if (checked.is_error())
        co_return checked.release_error();
    // The joined text is parsed again to get a URL for the child, which gives both the server path
    // and the final stat.
    auto child = RemoteUrl::parse(checked.value().join(name));
    if (child.is_error())
        co_return child.release_error();
    auto path = server_path(child.value());

    auto existing = co_await lstat(session.connection, path);
    // Whatever is there counts, even a link that leads nowhere, because lstat does not follow it.
    // When lstat fails for any reason the MKDIR goes ahead, and its own answer decides.
    if (!existing.is_error())
        co_return Error::already_exists(path);
    auto made = co_await mkdir(session.connection, path, Attributes { });
    if (made.is_error())
        co_return sftp_error(path, made.failure());
    auto request = stat_url(std::move(session), child.release_value());
    co_return co_await std::move(request);
}

Async<Entry> rename_at(Session session, std::string location, std::string new_name)
{
    auto valid = validate_name(new_name);
    if (valid.is_error())
        co_return valid.release_error();
    auto checked = co_await locate(session, location);
    if (checked.is_error())
        co_return checked.release_error();
    auto url = checked.release_value();
    // The top folder has no parent, and without one there is no place to put the new name.
    auto parent_text = url.parent();
    if (!parent_text)
        co_return Error::other("The server’s top folder can’t be renamed");
    auto parent = RemoteUrl::parse(*parent_text);
    if (parent.is_error())
        co_return parent.release_error();
    // The new name is joined to the old parent, so the item stays in its folder: /a/x renamed to y
    // becomes /a/y.
    auto target = RemoteUrl::parse(parent.value().join(new_name));
    if (target.is_error())
        co_return target.release_error();
    auto from = server_path(url);
    auto to = server_path(target.value());

    // The item itself under another ASCII letter case is no other item.
    if (!equal_ignoring_ascii_case(from, to)) {
        auto existing = co_await lstat(session.connection, to);
        if (!existing.is_error())
            co_return Error::already_exists(to);
    }
    auto renamed = co_await sftp::rename(session.connection, from, to);
    if (renamed.is_error())
        co_return sftp_error(from, renamed.failure());
    // The entry is read from the new location, since the old one is gone by now.
    auto request = stat_url(std::move(session), target.release_value());
    co_return co_await std::move(request);
}

Async<void> move_at(Session session, std::string from, std::string to)
{
    auto located = co_await locate_pair(session, from, to);
    if (located.is_error())
        co_return located.release_error();
    auto source_path = server_path(located.value().first);
    auto target_path = server_path(located.value().second);

    // A move does not overwrite: an item at the target ends it before any RENAME is sent.
    // replace_at is the one that replaces.
    auto existing = co_await lstat(session.connection, target_path);
    if (!existing.is_error())
        co_return Error::already_exists(target_path);
    auto renamed = co_await sftp::rename(session.connection, source_path, target_path);
    if (renamed.is_error())
        co_return sftp_error(source_path, renamed.failure());
    co_return Result<void> { };
}

Async<std::optional<std::string>> replace_at(Session session, std::string from, std::string to)
{
    auto located = co_await locate_pair(session, from, to);
    if (located.is_error())
        co_return located.release_error();
    auto source_path = server_path(located.value().first);
    auto target_path = server_path(located.value().second);

    // When nothing is found at the target there is nothing to replace, and the plain RENAME at the
    // end does the whole job.
    auto old_item = co_await lstat(session.connection, target_path);
    if (!old_item.is_error()) {
        // The source is looked up before the target is touched, so a missing source ends the call
        // with the old item still in place.
        auto new_item = co_await lstat(session.connection, source_path);
        if (new_item.is_error())
            co_return sftp_error(source_path, new_item.failure());
        // One folder on either side is enough to rule out posix-rename. Because lstat was used, a
        // link to a folder counts as a link here, not as a folder.
        bool folder_involved = is_folder(old_item.value()) || is_folder(new_item.value());
        if (session.connection->offers_posix_rename() && !folder_involved) {
            auto renamed = co_await posix_rename(session.connection, source_path, target_path);
            if (renamed.is_error())
                co_return sftp_error(source_path, renamed.failure());
            co_return std::optional<std::string>();
        }
        // Without posix-rename, or with a folder on either side, RENAME cannot replace.
        auto removed = co_await remove_at(session, to);
        // remove_at gets the location text and not the server path. When the removal fails the
        // RENAME is not tried, and the source stays where it was.
        if (removed.is_error())
            co_return removed.release_error();
    }
    auto renamed = co_await sftp::rename(session.connection, source_path, target_path);
    if (renamed.is_error())
        co_return sftp_error(source_path, renamed.failure());
    co_return std::optional<std::string>();
}

Async<void> discard_at(Session session, std::string location)
{
    auto checked = co_await locate(session, location);
    if (checked.is_error())
        co_return checked.release_error();
    // The answer is not awaited, so success here means that the location was good and the REMOVE
    // was handed over, not that the file is gone.
    remove_detached(*session.connection, server_path(checked.value()));
    co_return Result<void> { };
}

Async<void> set_modified_at(Session session, std::string location, std::int64_t ms)
{
    auto checked = co_await locate(session, location);
    if (checked.is_error())
        co_return checked.release_error();
    auto path = server_path(checked.value());

    // The largest value of the unsigned 32-bit time fields of version 3.
    std::int64_t const most = 4294967295;
    // Clamped before the casts below, which would otherwise wrap. 1700000000999 ms gives
    // 1700000000 s, since the rest is cut off; times at or before 1970 give 0.
    auto seconds = ms <= 0 ? 0 : std::min(ms / 1000, most);
    Attributes times;
    // Version 3 sends both times as a pair, so the access time can't be left alone and takes the
    // same value.
    times.atime = static_cast<std::uint32_t>(seconds);
    times.mtime = static_cast<std::uint32_t>(seconds);
    auto set = co_await setstat(session.connection, path, times);
    if (set.is_error())
        co_return sftp_error(path, set.failure());
    co_return Result<void> { };
}

Async<std::unique_ptr<FileReader>> open_read_at(Session session, std::string location)
{
    auto checked = co_await locate(session, location);
    if (checked.is_error())
        co_return checked.release_error();
    auto path = server_path(checked.value());
    auto handle = co_await sftp::open(session.connection, path, open_read_flag);
    if (handle.is_error())
        co_return sftp_error(path, handle.failure());
    // The reader takes over the handle and shares the connection, so this coroutine has nothing to
    // close after a successful open.
    co_return std::unique_ptr<FileReader>(
        std::make_unique<SftpFileReader>(session.connection, handle.release_value(), path));
}

Async<std::unique_ptr<FileWriter>> write_file_at(Session session, std::string location)
{
    auto checked = co_await locate(session, location);
    if (checked.is_error())
        co_return checked.release_error();
    auto path = server_path(checked.value());
    // A missing file is created and an existing one is emptied by the open itself, before the
    // first write.
    auto flags = open_write_flag | open_create_flag | open_truncate_flag;
    auto handle = co_await sftp::open(session.connection, path, flags);
    if (handle.is_error())
        co_return sftp_error(path, handle.failure());
    co_return std::unique_ptr<FileWriter>(
        std::make_unique<SftpFileWriter>(session.connection, handle.release_value(), path));
}

Async<std::string> real_location_at(Session session, std::string location)
{
    auto located = co_await locate(session, location);
    if (located.is_error())
        co_return located.release_error();
    // The text is made from the located URL, so replacement characters have been resolved against
    // the server where there were any.
    co_return located.value().location();
}

Async<std::vector<std::string>> real_names_at(Session session, std::string location)
{
    auto located = co_await locate(session, location);
    if (located.is_error())
        co_return located.release_error();
    auto path = server_path(located.value());
    auto names = co_await server_names(session.connection, path);
    if (names.is_error())
        co_return sftp_error(path, names.failure());
    co_return names.release_value();
}

}

// Expects a URL that is already checked and resolved, as locate or a join below a located parent
// gives it.
Async<Entry> stat_url(Session session, RemoteUrl url)
{
    auto path = server_path(url);
    auto own = co_await lstat(session.connection, path);
    if (own.is_error())
        co_return sftp_error(path, own.failure());
    // A second request is spent on links only. When it fails the entry is still returned, with the
    // target unknown.
    std::optional<Attributes> target;
    if (is_link(own.value())) {
        auto followed = co_await sftp::stat(session.connection, path);
        if (!followed.is_error())
            target = followed.release_value();
    }
    // The top folder has no last name and no parent, so it is shown under the host's name. This
    // branch must come first: the parent is dereferenced below without a test.
    if (is_top_folder(url.path))
        co_return sftp_top_entry(url.location(), session.root.host, own.value(), target);
    auto parent = RemoteUrl::parse(*url.parent());
    if (parent.is_error())
        co_return parent.release_error();
    co_return Sftp::entry(parent.value(), last_name(url.path), own.value(), target);
}

// The coroutines are free functions that take this Session by value, so none of them holds a
// pointer to the Sftp object while it waits.
Session Sftp::session() const { return Session { root, connection }; }

// Like the methods after it, this moves its string into the coroutine's own parameter, where it
// lives as long as the operation.
Async<std::vector<Entry>> Sftp::list(std::string path) { return list_at(session(), std::move(path)); }

Async<Entry> Sftp::stat(std::string path) { return stat_at(session(), std::move(path)); }

Async<Stamp> Sftp::stamp(std::string path) { return stamp_at(session(), std::move(path)); }

Async<Entry> Sftp::create_dir(std::string parent, std::string name)
{
    return create_dir_at(session(), std::move(parent), std::move(name));
}

Async<Entry> Sftp::rename(std::string path, std::string new_name)
{
    return rename_at(session(), std::move(path), std::move(new_name));
}

Async<void> Sftp::remove(std::string path) { return remove_at(session(), std::move(path)); }

Async<std::unique_ptr<FileReader>> Sftp::open_read(std::string path) { return open_read_at(session(), std::move(path)); }

Async<std::unique_ptr<FileWriter>> Sftp::write_file(std::string path)
{
    return write_file_at(session(), std::move(path));
}

Async<void> Sftp::move_to(std::string from, std::string to) { return move_at(session(), std::move(from), std::move(to)); }

Async<void> Sftp::set_modified(std::string path, std::int64_t ms)
{
    return set_modified_at(session(), std::move(path), ms);
}

Async<std::optional<std::string>> Sftp::replace_with(std::string from, std::string to)
{
    return replace_at(session(), std::move(from), std::move(to));
}

Async<void> Sftp::discard_file(std::string path) { return discard_at(session(), std::move(path)); }

Async<std::string> Sftp::real_location(std::string location) { return real_location_at(session(), std::move(location)); }

Async<std::vector<std::string>> Sftp::real_names(std::string folder) { return real_names_at(session(), std::move(folder)); }

// This and the next two work on the text alone: they get neither the session nor the connection,
// and so send no request.
std::optional<std::string> Sftp::parent(std::string_view path) const { return location_parent(path); }

std::vector<Segment> Sftp::segments(std::string_view path) const { return location_segments(path); }

std::string Sftp::join(std::string_view base, std::string_view name) const { return location_join(base, name); }

}

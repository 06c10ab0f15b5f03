#include "core/remote/sftp/dir_read.h"
#include "core/remote/sftp/requests.h"
#include "core/remote/sftp/sftp_entry.h"
#include "core/remote/sftp/sftp_fs_ops.h"
#include "core/remote/sftp/sftp_locations.h"

namespace korvel::remote::sftp {

namespace {

// Children before their folder, one request at a time; links go themselves, never their targets.
// Children are named by the bytes the server sent, so an item whose name is not UTF-8 goes too.
Async<void> remove_tree(std::shared_ptr<Connection> connection, std::string path)
{
    auto own = co_await lstat(connection, path);
    if (own.is_error())
        co_return sftp_error(path, own.failure());
    if (is_folder(own.value())) {
        auto read = co_await read_remote_dir(connection, path);
        if (read.is_error())
            co_return sftp_error(path, read.failure());
        for (auto const& item : read.value()) {
            auto child = remove_tree(connection, child_server_path(path, item.filename));
            auto removed = co_await std::move(child);
            if (removed.is_error())
                co_return removed;
        }
        auto gone = co_await rmdir(connection, path);
        if (gone.is_error())
            co_return sftp_error(path, gone.failure());
        co_return Result<void> { };
    }
    auto gone = co_await remove_file(connection, path);
    if (gone.is_error())
        co_return sftp_error(path, gone.failure());
    co_return Result<void> { };
}

}

Async<void> remove_at(Session session, std::string location)
{
    auto checked = co_await locate(session, location);
    if (checked.is_error())
        co_return checked.release_error();
    if (is_top_folder(checked.value().path))
        co_return Error::other("The server’s top folder can’t be deleted");
    auto tree = remove_tree(session.connection, checked.value().path);
    co_return co_await std::move(tree);
}

}

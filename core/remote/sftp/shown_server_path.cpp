/*
 * Turns a path as shown back into the bytes the server uses, by listing folders. real_server_path
 * lets ShownPathWalk say which folder it needs, reads that one through server_names and hands the
 * names back, until the walk asks for no more.
 */
#include "core/remote/sftp/shown_server_path.h"

#include "core/remote/sftp/dir_read.h"
#include "core/util/shown_path.h"

namespace korvel::remote::sftp {

SftpAsync<std::vector<std::string>> server_names(std::shared_ptr<Connection> connection, std::string path)
{
    auto read = co_await read_remote_dir(std::move(connection), std::move(path));
    if (read.is_error())
        co_return read.release_failure();
    std::vector<std::string> names;
    names.reserve(read.value().size());
    for (auto& item : read.value())
        names.push_back(std::move(item.filename));
    co_return names;
}

Async<std::string> real_server_path(std::shared_ptr<Connection> connection, std::string path)
{
    ShownPathWalk walk(std::move(path));
    while (walk.folder()) {
        // The connection is copied, not moved, because later rounds need it too.
        auto names = co_await server_names(connection, *walk.folder());
        auto matched = walk.take_names(names.is_error() ? std::vector<std::string>() : names.release_value());
        if (matched.is_error())
            co_return matched.release_error();
    }
    co_return walk.release_path();
}

}

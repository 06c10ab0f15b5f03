#include "core/remote/sftp/dir_read.h"

#include "core/remote/sftp/requests.h"

#include <deque>

namespace korvel::remote::sftp {

bool is_item_name(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

SftpAsync<std::vector<Name>> read_remote_dir(std::shared_ptr<Connection> connection, std::string path)
{
    auto opened = co_await opendir(connection, path);
    if (opened.is_error())
        co_return opened.release_failure();
    auto handle = opened.release_value();

    std::vector<Name> items;
    std::size_t names_sent = 0;
    std::deque<std::shared_ptr<ReplySlot>> in_flight;
    for (std::size_t i = 0; i < readdir_window; ++i)
        in_flight.push_back(start_readdir(*connection, handle));
    // The server answers a handle's READDIRs in turn; after the end every further one is at the
    // end too, and their answers need no reader.
    for (;;) {
        auto slot = std::move(in_flight.front());
        in_flight.pop_front();
        auto reply = co_await slot->wait();
        auto names = names_reply(std::move(reply));
        if (names.is_error()) {
            close_detached(*connection, handle);
            // Named, not a temporary: GCC 12 at -O3 otherwise warns of an uninitialized string.
            SftpResult<std::vector<Name>> failed = names.release_failure();
            co_return failed;
        }
        if (!names.value())
            break;
        names_sent += names.value()->size();
        if (names_sent > max_folder_names) {
            close_detached(*connection, handle);
            co_return ClientFailure { "Limit exceeded: the server sent more than " + std::to_string(max_folder_names)
                + " names for one folder" };
        }
        for (auto& name : *names.value()) {
            if (is_item_name(name.filename))
                items.push_back(std::move(name));
        }
        in_flight.push_back(start_readdir(*connection, handle));
    }
    close_detached(*connection, handle);
    co_return items;
}

}

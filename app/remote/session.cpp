#include "app/remote/session.h"

#include "core/local/local_fs.h"
#include "core/remote/url.h"

namespace korvel {

boost::asio::awaitable<CommandResult<remote::SftpSession>> session_for_url(std::shared_ptr<RemoteState> servers, std::string location)
{
    auto url = remote::RemoteUrl::parse(location);
    if (url.is_error())
        co_return command_error_from_core(url.release_error());
    auto session = co_await remote::connect_remote(servers->prompter, servers->remotes, url.release_value());
    emit_servers_changed(*servers);
    if (session.is_error())
        co_return command_error_from_core(session.release_error());
    co_return session.release_value();
}

boost::asio::awaitable<CommandResult<VfsHandle>> session_for_path(std::shared_ptr<RemoteState> servers, std::string location)
{
    if (!is_remote(location))
        co_return VfsHandle(std::make_shared<LocalFs>());
    auto session = co_await session_for_url(std::move(servers), std::move(location));
    if (session.is_error())
        co_return session.release_error();
    co_return session_vfs(session.release_value());
}

boost::asio::awaitable<CommandResult<remote::SftpSession>> session_for_job_path(std::shared_ptr<RemoteState> servers, std::string location)
{
    if (!is_remote(location))
        co_return remote::SftpSession();
    auto session = co_await session_for_url(std::move(servers), std::move(location));
    co_return session;
}

std::string start_folder(std::string_view path, std::string_view home)
{
    if (path.empty() || path == "/~")
        return std::string(home);
    if (path.starts_with("/~/")) {
        while (home.ends_with('/'))
            home.remove_suffix(1);
        return std::string(home) + "/" + std::string(path.substr(3));
    }
    return std::string(path);
}

VfsHandle session_vfs(remote::SftpSession session)
{
    return session;
}

}

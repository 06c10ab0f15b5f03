#include "app/remote/session.h"

#include "core/local/local_fs.h"
#include "core/remote/sftp/auth.h"
#include "core/remote/url.h"
#include "core/ssh_config/ssh_config.h"

namespace korvel {

namespace {

// A location that names no user is served by the session of the user it logs in as: the one
// remote_connect files the server under. Without this, "sftp://alias/…" would open a second
// session, and list a second server, beside "sftp://user@alias".
remote::RemoteUrl with_login_user(remote::RemoteUrl url, std::string const& home)
{
    // A user in the URL wins, then the one the ssh configuration gives for the host, then the
    // local user. The configuration is loaded again on each call that gets here, so edits to it
    // count without a restart.
    if (!url.user) {
        auto host = ssh_config::SshConfig::load(home).resolve(url.host);
        url.user = host.user ? *host.user : remote::sftp::local_user();
    }
    return url;
}

}

boost::asio::awaitable<CommandResult<remote::SftpSession>> session_for_url(std::shared_ptr<RemoteState> servers, std::string location)
{
    auto url = remote::RemoteUrl::parse(location);
    if (url.is_error())
        co_return command_error_from_core(url.release_error());
    auto filed = with_login_user(url.release_value(), servers->remotes.home);
    auto session = co_await remote::connect_remote(servers->prompter, servers->remotes, std::move(filed));
    // Comes before the error check, so a failed connect also announces whatever change it left in
    // the list.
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
    // With home "/home/u/" the loop strips the last slash and "/~/docs" becomes "/home/u/docs". A
    // home of "/" shrinks to nothing and gives "/docs". "/~bob" matches neither case and is
    // returned as it is.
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

#include "app/remote/session.h"

#include "core/local/local_fs.h"
#include "core/remote/url.h"

namespace korvel {

boost::asio::awaitable<CommandResult<VfsHandle>> session_for_path(std::shared_ptr<RemoteState> servers, std::string location)
{
    if (!is_remote(location))
        co_return VfsHandle(std::make_shared<LocalFs>());
    auto session = co_await session_for_url(std::move(servers), std::move(location));
    co_return session;
}

boost::asio::awaitable<CommandResult<VfsHandle>> session_for_url(std::shared_ptr<RemoteState>, std::string location)
{
    auto url = remote::RemoteUrl::parse(location);
    if (url.is_error())
        co_return command_error_from_core(url.release_error());
    co_return command_error_other("Servers aren\u2019t available yet.");
}

}

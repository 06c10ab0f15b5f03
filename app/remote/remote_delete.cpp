#include "app/remote/remote_delete.h"

#include "app/remote/session.h"
#include "core/remote/url.h"

#include <map>

namespace korvel {

namespace {

// The user said no: a cancelled log-in, or a host key not trusted (declined or unanswered).
bool user_refused(CommandError const& error)
{
    return error.code == "cancelled" || error.message.starts_with("Not connected to \u201c");
}

}

boost::asio::awaitable<std::vector<ops::ItemError>> delete_remote_items(std::shared_ptr<RemoteState> servers,
    std::vector<std::string> paths)
{
    std::vector<ops::ItemError> failures;
    // Servers the user refused during this call, with the message of that refusal: asking again
    // for every remaining item would repeat the same question many times.
    std::map<std::string, std::string> refused;
    for (auto& path : paths) {
        auto url = remote::RemoteUrl::parse(path);
        if (!url.is_error()) {
            if (auto found = refused.find(url.value().server()); found != refused.end()) {
                failures.push_back({ path, found->second });
                continue;
            }
        }
        auto session = co_await session_for_url(servers, path);
        if (session.is_error()) {
            auto error = session.release_error();
            if (!url.is_error() && user_refused(error))
                refused.emplace(url.value().server(), error.message);
            failures.push_back({ path, std::move(error.message) });
            continue;
        }
        auto removed = co_await session.value()->remove(path);
        if (removed.is_error())
            failures.push_back({ path, removed.error().message() });
    }
    co_return failures;
}

}

/*
 * Works out the two ends of a copy or move that may touch a server. job_sides finds a session for
 * each source and for the destination, then turns them into file systems and into flags that tell
 * how close the two ends are. A null session stands for the local disk, and side_of gives it a
 * LocalFs.
 */
#include "app/jobs/job_sides.h"

#include "app/remote/session.h"
#include "core/local/local_fs.h"
#include "core/remote/sftp/sftp_fs.h"
#include "core/remote/url.h"

#include <algorithm>

namespace korvel {

namespace {

// Within one server, places are compared by server path, so an alias session and a host-name
// session of one machine still see one folder as one.
std::string server_path(std::string const& location)
{
    auto url = remote::RemoteUrl::parse(location);
    // A location that does not parse as a remote one is compared as it stands.
    return url.is_error() ? location : url.value().path;
}

VfsHandle side_of(remote::SftpSession const& session)
{
    if (!session)
        return std::make_shared<LocalFs>();
    return session_vfs(session);
}

}

bool involves_server(ops::JobSpec const& spec)
{
    if (spec.destination && is_remote(*spec.destination))
        return true;
    return std::any_of(spec.sources.begin(), spec.sources.end(), [](auto const& source) { return is_remote(source); });
}

boost::asio::awaitable<CommandResult<transfer::Sides>> job_sides(std::shared_ptr<RemoteState> servers, ops::JobSpec spec)
{
    if (spec.kind == ops::JobKind::Trash || spec.kind == ops::JobKind::Delete)
        co_return remote_refusal();
    // Past this check, front() and the dereferenced destination below are valid.
    if (spec.sources.empty() || !spec.destination)
        co_return command_error_other("Nothing to copy, or nowhere to copy it");

    auto first = co_await session_for_job_path(servers, spec.sources.front());
    if (first.is_error())
        co_return first.release_error();
    for (std::size_t index = 1; index < spec.sources.size(); ++index) {
        auto next = co_await session_for_job_path(servers, spec.sources[index]);
        if (next.is_error())
            co_return next.release_error();
        // Sessions are compared by identity: two local sources, both null, go together, but a
        // local and a server one do not.
        if (next.value() != first.value())
            co_return command_error_other("Items from different places can\u2019t be copied together");
    }
    auto destination = co_await session_for_job_path(servers, *spec.destination);
    if (destination.is_error())
        co_return destination.release_error();

    auto const& from = first.value();
    auto const& to = destination.value();
    transfer::Sides sides;
    sides.source = side_of(from);
    sides.destination = side_of(to);
    // The first test keeps two local ends, null on both sides, from counting as one session.
    sides.same_session = from && from == to;
    // Two separate sessions still count as one server when host name and port agree; ports 22 and
    // 2222 on one host do not.
    sides.same_server = sides.same_session || (from && to && from->host_name == to->host_name && from->port == to->port);
    // Across different servers the same path means different folders, so paths alone are compared
    // just within one.
    if (sides.same_server)
        sides.place_of = server_path;
    co_return sides;
}

}

/*
 * Connects to and disconnects from servers, lists the connected ones, and fetches or deletes
 * remote items. Each command reads its arguments first and answers a refusal before it touches
 * shared state. That state is `context.state.servers`: connecting is given the same prompter that
 * remote_answer hands replies to, and the registry in it serves connecting, disconnecting, listing
 * and the keyring. The keyring call and the reading of the ssh configuration go through run_pool.
 */
#include "app/commands/remote.h"

#include "app/commands/pool.h"
#include "app/jobs/job_events.h"
#include "app/remote/fetch.h"
#include "app/remote/prompt_answer_reader.h"
#include "app/remote/remote_delete.h"
#include "app/remote/session.h"
#include "app/remote/ssh_hosts_json.h"
#include "core/places/places.h"
#include "core/remote/registry.h"
#include "core/ssh_config/ssh_config.h"

namespace korvel::commands {

using remote::RemoteUrl;

CommandTask remote_connect(CommandContext context, ArgReader args)
{
    auto text = args.place("url");
    if (!args.ok())
        co_return args.refusal();
    auto parsed = RemoteUrl::parse(text);
    if (parsed.is_error())
        co_return command_error_from_core(parsed.release_error());
    auto servers = context.state.servers;
    auto url = parsed.release_value();
    auto connected = co_await remote::connect_remote(servers->prompter, servers->remotes, url);
    if (connected.is_error()) {
        // Listeners are told after a failed attempt as well as after a successful one.
        emit_servers_changed(*servers);
        co_return command_error_from_core(connected.release_error());
    }
    auto session = connected.release_value();
    auto shown = url;
    // When the URL names no user, the one the session logged in with goes into the answered
    // location. The registry is rekeyed with the URL as it was given, so `url` must stay unchanged
    // and the user is set on the copy.
    if (!url.user) {
        shown.user = session->user;
        co_await remote::rekey_remote(servers->remotes, url, session);
    }
    auto location = shown.with_path(start_folder(url.path, session->home)).location();
    // The location is built from the session's home, so the session can be let go only now. It is
    // released before listeners are told.
    session.reset();
    emit_servers_changed(*servers);
    co_return Json(std::move(location));
}

CommandTask remote_disconnect(CommandContext context, ArgReader args)
{
    auto text = args.place("url");
    if (!args.ok())
        co_return args.refusal();
    auto parsed = RemoteUrl::parse(text);
    if (parsed.is_error())
        co_return command_error_from_core(parsed.release_error());
    auto servers = context.state.servers;
    // Awaited before the event, so that a listener asking for the list again does so after the
    // disconnect has ended.
    co_await remote::disconnect_remote(servers->remotes, parsed.release_value());
    emit_servers_changed(*servers);
    co_return nullptr;
}

CommandOutcome remote_connected(CommandContext& context, ArgReader& args)
{
    if (!args.ok())
        return args.refusal();
    Json list = Json::array();
    for (auto& server : context.state.servers->remotes.connected())
        list.push_back(std::move(server));
    return list;
}

CommandOutcome remote_answer(CommandContext& context, ArgReader& args)
{
    auto id = args.u64("id");
    auto answer = args.record("answer", prompt_answer_from_json);
    if (!args.ok())
        return args.refusal();
    // Without servers or a prompter there is nobody to hand the reply to; the command still
    // answers null.
    if (auto const& servers = context.state.servers; servers && servers->prompter)
        servers->prompter->answer(id, std::move(answer));
    return nullptr;
}

// The Secret Service call can start the keyring daemon or wait on an unlock prompt, so it runs
// on the blocking pool and the answer follows when it is done.
CommandTask forget_password(CommandContext context, ArgReader args)
{
    auto text = args.place("url");
    if (!args.ok())
        co_return args.refusal();
    auto parsed = RemoteUrl::parse(text);
    if (parsed.is_error())
        co_return command_error_from_core(parsed.release_error());
    auto url = parsed.release_value();
    auto const& remotes = context.state.servers->remotes;
    auto body = [&remotes, &url] {
        remotes.forget_password(url);
        return CommandOutcome(nullptr);
    };
    // The keyring, over D-Bus.
    auto outcome = co_await run_pool(waits_on_nothing, body);
    co_return outcome;
}

CommandTask remote_fetch(CommandContext context, ArgReader args)
{
    auto path = args.location("path");
    if (!args.ok())
        co_return args.refusal();
    auto fetched = co_await fetch_to_cache(context.state.servers, std::move(path));
    // This error is answered as it is, without the conversion from a core error that connecting
    // needs.
    if (fetched.is_error())
        co_return fetched.release_error();
    co_return Json(fetched.release_value());
}

CommandTask remote_delete(CommandContext context, ArgReader args)
{
    auto paths = args.locations("paths");
    if (!args.ok())
        co_return args.refusal();
    auto failures = co_await delete_remote_items(context.state.servers, std::move(paths));
    // Items that failed are the result of a command that succeeded, so the caller has to look into
    // the list.
    co_return item_errors_to_json(failures);
}

CommandTask ssh_hosts(CommandContext, ArgReader args)
{
    if (!args.ok())
        co_return args.refusal();
    // Proxy values are only listed: nothing here or anywhere else runs them.
    auto body = [] { return CommandOutcome(ssh_hosts_to_json(ssh_config::list_ssh_hosts())); };
    // The configuration is in the home folder.
    auto home = places::home_folder().value_or("/");
    // Without a known home folder the call is counted under the disk of `/`.
    auto outcome = co_await run_pool(waits_on(home), body);
    co_return outcome;
}

}

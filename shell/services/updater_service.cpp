/*
 * Answers the page's update commands, doing the network and disk work on detached threads. "check"
 * stores the offer it finds in the shared State, and "download_and_install" takes that stored
 * offer, so a check must have found one first. The threads hold the State by shared_ptr, which
 * keeps it alive even if the service is destroyed meanwhile. The mutex covers the offer and the
 * installing flag; the other fields are set in the constructor and only read afterwards.
 */
#include "shell/services/updater_service.h"

#include "shell/services/args.h"
#include "shell/services/updater/https_get.h"
#include "shell/services/updater/installer.h"

#include <climits>
#include <thread>
#include <unistd.h>

namespace korvel::shell {

namespace {

// Bounds the body, which is held in memory.
constexpr std::uint64_t max_feed_bytes = 1024 * 1024;

void check(std::shared_ptr<UpdaterService::State> state, Reply reply)
{
    auto current = SemanticVersion::parse(state->current_version);
    if (!current)
        return reply.err("The program’s own version is not a semantic version.");
    std::string body;
    updater::HttpsGet get;
    get.url = state->settings.endpoint;
    get.ca_file = state->settings.ca_file;
    get.max_bytes = max_feed_bytes;
    get.on_chunk = [&body](std::span<char const> chunk) -> updater::Outcome<updater::Done> {
        body.append(chunk.data(), chunk.size());
        return updater::Done {};
    };
    if (auto fetched = updater::https_get(get); !fetched.ok())
        return reply.err(fetched.message());
    auto offer = updater::read_feed(body, *current);
    if (!offer.ok())
        return reply.err(offer.message());
    // Locked just for the store, never during the download. Finding nothing newer clears an
    // earlier offer, while a failed check returns above and leaves it.
    std::unique_lock lock(state->mutex);
    state->offer = offer.value();
    lock.unlock();
    if (!offer.value())
        return reply.ok(nullptr);
    auto const& found = *offer.value();
    Json answer = Json::object();
    answer["version"] = found.version;
    answer["currentVersion"] = state->current_version;
    answer["date"] = found.date;
    answer["body"] = found.notes;
    reply.ok(std::move(answer));
}

void install(std::shared_ptr<UpdaterService::State> state, updater::Offer offer, Channel events, Reply reply)
{
    updater::InstallRequest request;
    request.offer = std::move(offer);
    request.installed_program = state->installed_program;
    request.public_key = state->settings.public_key;
    request.ca_file = state->settings.ca_file;
    // Capturing by reference works because download_and_install returns only after the last
    // callback.
    request.on_start = [&events](std::optional<std::uint64_t> length) {
        Json data = Json::object();
        data["contentLength"] = length ? Json(*length) : Json(nullptr);
        events.send(Json { { "event", "Started" }, { "data", std::move(data) } });
    };
    // Carries the size of this chunk, not a total; the page has to add them up.
    request.on_progress = [&events](std::uint64_t length) {
        events.send(Json { { "event", "Progress" }, { "data", { { "chunkLength", length } } } });
    };
    auto installed = updater::download_and_install(request);
    {
        // Cleared on success and failure alike, and before the reply, so a retry prompted by the
        // answer isn't refused.
        std::lock_guard lock(state->mutex);
        state->installing = false;
    }
    if (!installed.ok())
        return reply.err(installed.message());
    state->restart->set_installed(state->installed_program);
    events.send(Json { { "event", "Finished" } });
    reply.ok(nullptr);
}

}

UpdaterService::UpdaterService(Bridge& bridge, updater::UpdaterSettings settings, std::string current_version,
    std::string installed_program, std::shared_ptr<RestartTarget> restart)
    : m_bridge(bridge)
    , m_state(std::make_shared<State>())
{
    m_state->settings = std::move(settings);
    m_state->current_version = std::move(current_version);
    m_state->installed_program = std::move(installed_program);
    m_state->restart = std::move(restart);
}

void UpdaterService::call(ServiceCall& call)
{
    if (call.command == "check") {
        std::thread(check, m_state, std::move(call.reply)).detach();
        return;
    }
    if (call.command == "download_and_install") {
        // Held from the tests until the flag is set, so two calls can't both start an install.
        std::unique_lock lock(m_state->mutex);
        if (!m_state->offer)
            return call.reply.err("There is no update to install");
        if (m_state->installing)
            return call.reply.err("An update is already being installed.");
        // Refused before anything is downloaded.
        if (auto problem = updater::install_folder_problem(m_state->installed_program))
            return call.reply.err(problem->message);
        m_state->installing = true;
        // A copy, since a check running during the install may replace the stored offer.
        auto offer = *m_state->offer;
        lock.unlock();
        // Keeps its default when the page passes no usable "onEvent".
        Channel events;
        if (auto found = call.args.find("onEvent"); found != call.args.end() && found->is_object())
            if (auto id = id_arg(*found, "__channel"))
                events = m_bridge.channel(call.window, *id);
        std::thread(install, m_state, std::move(offer), std::move(events), std::move(call.reply)).detach();
        return;
    }
    if (call.command == "download" || call.command == "install")
        return call.reply.err("There is no update to install");
    call.reply.err(not_offered_text("updater", call.command));
}

// Call before any install: once the running file is replaced, Linux adds " (deleted)" to the
// link's target.
std::string installed_program_path()
{
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length.
    auto length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "/proc/self/exe";
    return std::string(path, static_cast<std::size_t>(length));
}

}

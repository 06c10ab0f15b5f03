#include "app/setup/setup_app.h"

#include "app/setup/purge.h"
#include "app/watch/start_watching.h"

#include <cstdio>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace korvel {

namespace {

// A new thread's usual stack; the clean-up needs no more.
constexpr std::size_t cleanup_thread_stack = 2 * 1024 * 1024;

void* run_purge(void* data)
{
    std::unique_ptr<std::string> cache_dir(static_cast<std::string*>(data));
    purge_old_remote_caches(std::move(*cache_dir));
    return nullptr;
}

}

void start_download_cleanup(std::string const& cache_dir)
{
    if (cache_dir.empty())
        return;
    move_old_remote_cache(cache_dir, static_cast<long>(::getpid()));
    auto* owned = new std::string(cache_dir);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, cleanup_thread_stack);
    pthread_t thread;
    int started = pthread_create(&thread, &attributes, run_purge, owned);
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        delete owned;
        std::fprintf(stderr, "failed to spawn thread: %s\n", std::strerror(started));
        std::fflush(stderr);
        std::_Exit(101);
    }
    pthread_detach(thread);
}

namespace {

// The limits of server connections; a test build may shorten the request time-out, so that a
// test of a server that stopped answering takes a second rather than a minute.
remote::sftp::ConnectLimits connect_limits()
{
    remote::sftp::ConnectLimits limits;
#if defined(KORVEL_TEST_OVERRIDES)
    if (auto const* ms = std::getenv("KORVEL_TEST_REQUEST_TIMEOUT_MS"))
        limits.request_timeout = std::chrono::milliseconds(std::strtoll(ms, nullptr, 10));
#endif
    return limits;
}

}

void setup_app(shell::AppHandle& app, AppState& state)
{
    state.watchers = make_watchers(app);
    state.jobs = std::make_shared<Jobs>();
    state.terminals = std::make_shared<Terminals>();
    start_download_cleanup(app.cache_dir());
    auto cache = app.cache_dir();
    state.servers = std::make_shared<RemoteState>(AppPrompter::create(app),
        cache.empty() ? std::nullopt : std::optional<std::string>(cache + "/remote"), remote::sftp_connector(connect_limits()));
    start_volume_watcher(app);
}

}

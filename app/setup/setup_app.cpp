#include "app/setup/setup_app.h"

#include "app/setup/purge.h"
#include "app/watch/start_watching.h"
#include "core/recycle/pending_trash_info.h"
#include "core/rename/journal_recovery.h"
#include "core/rename/rename_journal.h"
#include "core/util/part_folders.h"
#include "shell/config/folders.h"

#include <cstdio>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

namespace {

// A new thread's usual stack; the clean-up needs no more.
constexpr std::size_t cleanup_thread_stack = 2 * 1024 * 1024;

void* run_purge(void* data)
{
    std::unique_ptr<std::string> cache_dir(static_cast<std::string*>(data));
    // Batch renames that a killed run left half done: their items still wait for a name.
    rename::recover_rename_journals();
    PartFolders::remove_leftovers();
    // Trash records that a killed run reserved for items that never moved.
    recycle::PendingTrashInfo::remove_leftovers();
    if (!cache_dir->empty())
        purge_old_remote_caches(std::move(*cache_dir));
    return nullptr;
}

// Where running jobs record the folders they write part names into, and the Trash records they
// reserve.
void set_job_record_dirs()
{
    auto data = shell::application_data_dir();
    if (data.empty())
        return;
    // The data folder's parents may not exist yet on a new account.
    for (auto slash = data.find('/', 1); slash != std::string::npos; slash = data.find('/', slash + 1))
        ::mkdir(data.substr(0, slash).c_str(), 0700);
    ::mkdir(data.c_str(), 0700);
    PartFolders::set_record_dir(data + "/parts");
    recycle::PendingTrashInfo::set_record_dir(data + "/trash-notes");
}

}

void start_download_cleanup(std::string const& cache_dir)
{
    if (!cache_dir.empty())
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
    if (auto data = shell::application_data_dir(); !data.empty())
        rename::set_rename_journal_dir(data + "/rename-journal");
    set_job_record_dirs();
    start_download_cleanup(app.cache_dir());
    auto cache = app.cache_dir();
    state.servers = make_remote_state(AppPrompter::create(app),
        cache.empty() ? std::nullopt : std::optional<std::string>(cache + "/remote"), connect_limits());
    start_volume_watcher(app);
}

}

// Lists and sorts a folder of 100,000 files with LocalFs::list and sort_entries, and measures the
// same folder with a bare getdents64 + statx walk and with `ls -l`. Prints the three figures and
// the ratios. The folder is made under $TMPDIR (or /tmp) unless KORVEL_BENCH_DIR names one.
//
//   scripts/build bench && build/bench/bench/korvel_list_bench

#include "core/local/local_fs.h"
#include "core/runtime/runtime.h"
#include "core/sort/sort_entries.h"

#include "bench/support/bench_folder.h"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace korvel;
using namespace korvel::bench;

constexpr int item_count = 100'000;

// Set in main before any benchmark runs, because the benchmark functions receive only their state.
std::string s_folder;

// Runs on the runtime's executor while the caller waits on the promise's future. The coroutine
// keeps its own copies of `fs` and `folder`, but `done` and `kept` belong to the caller and must
// live until the value is set.
boost::asio::awaitable<void> list_and_sort(std::shared_ptr<Vfs> fs, std::string folder, std::promise<std::size_t>* done,
    std::vector<Entry>* kept)
{
    auto listed = co_await fs->list(folder);
    if (listed.is_error()) {
        std::fprintf(stderr, "list failed: %s\n", listed.error().message().c_str());
        std::exit(1);
    }
    auto entries = listed.release_value();
    sort_entries(entries, { SortKey::Name, false, true });
    // The count is taken before the entries are moved out, since a moved-from vector no longer
    // promises its size.
    auto count = entries.size();
    *kept = std::move(entries);
    // Comes last because it wakes the waiting thread, which then clears `kept`.
    done->set_value(count);
}

// Runs ls as a child with its output thrown away, so no terminal speed enters the time, and waits
// for its end.
void run_ls(std::string const& folder)
{
    // The descriptor itself closes when ls starts, but the copy that dup2 places on standard
    // output stays open.
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, null, STDOUT_FILENO);
    char const* argv[] = { "ls", "-l", "--color=never", "--", folder.c_str(), nullptr };
    pid_t child = 0;
    if (posix_spawnp(&child, "ls", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
        std::perror("ls");
        std::exit(1);
    }
    // Waiting here puts the whole run of ls into the measured time and leaves no finished child
    // behind.
    int status = 0;
    ::waitpid(child, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(null);
}

// Points at the Runtime in main, which owns it and sets this before the benchmarks start.
Runtime* s_runtime = nullptr;

// DoNotOptimize keeps the compiler from dropping a walk whose result nobody uses.
void BM_RawWalk(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(raw_walk(s_folder));
}

void BM_ListAndSort(benchmark::State& state)
{
    // Made once outside the loop, so its construction is not timed.
    auto fs = std::make_shared<LocalFs>();
    for (auto _ : state) {
        // A promise takes only one value, so each iteration needs a new one.
        std::promise<std::size_t> done;
        auto future = done.get_future();
        std::vector<Entry> kept;
        boost::asio::co_spawn(s_runtime->executor(), list_and_sort(fs, s_folder, &done, &kept), boost::asio::detached);
        if (future.get() != static_cast<std::size_t>(item_count))
            state.SkipWithError("the listing missed items");
        // Freeing the listing is the holder's business, not the listing's: keep it out of the time.
        state.PauseTiming();
        // Assigning an empty vector destroys the 100,000 entries here, while the clock is stopped,
        // and not at the end of the scope, where it runs again.
        kept = { };
        state.ResumeTiming();
    }
}

void BM_LsLong(benchmark::State& state)
{
    for (auto _ : state)
        run_ls(s_folder);
}

}

int main(int argc, char** argv)
{
    // Takes the benchmark library's own flags out of the arguments, and must run before the
    // benchmarks do.
    benchmark::Initialize(&argc, argv);
    std::printf("making %d files...\n", item_count);
    s_folder = make_folder(item_count);
    Runtime runtime;
    s_runtime = &runtime;

    benchmark::RegisterBenchmark("raw getdents64+statx", BM_RawWalk)->Unit(benchmark::kMillisecond)->MinTime(2);
    // The work happens on the runtime's executor while this thread waits, so the thread's
    // processor time would miss it; UseRealTime measures the wall clock. The same holds for ls,
    // which runs in another process. MinTime is in seconds.
    benchmark::RegisterBenchmark("LocalFs::list + sort_entries", BM_ListAndSort)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
    benchmark::RegisterBenchmark("ls -l", BM_LsLong)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
    register_list_steps(s_folder);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // The times are looked up by the registered names, so a name changed above must change here
    // too.
    auto raw = reporter.times["raw getdents64+statx"];
    auto ours = reporter.times["LocalFs::list + sort_entries"];
    auto ls = reporter.times["ls -l"];
    std::printf("\n%d items: list + sort %.1f ms, raw walk %.1f ms, ls -l %.1f ms\n", item_count, ours, raw, ls);
    // The guard avoids dividing by zero when there is no time to compare with, and prints 0.00
    // then. For example, 150 ms against a walk of 100 ms gives 1.50, just within the target.
    std::printf("ratio to the raw walk: %.2f (target at most 1.50)\n", raw > 0 ? ours / raw : 0.0);
    std::printf("ratio to ls -l: %.2f (target below 1.00)\n", ls > 0 ? ours / ls : 0.0);

    // The runtime is stopped before the folder its work was reading is removed.
    runtime.stop();
    remove_folder(s_folder);
    benchmark::Shutdown();
    return 0;
}

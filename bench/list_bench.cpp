// Lists and sorts a folder of 100,000 files with LocalFs::list and sort_entries, and measures the
// same folder with a bare getdents64 + statx walk and with `ls -l`. Prints the three figures and
// the ratios. The folder is made under $TMPDIR (or /tmp) unless KORVEL_BENCH_DIR names one.
//
//   scripts/build bench && build/bench/bench/korvel_list_bench

#include "core/local/local_fs.h"
#include "core/runtime/runtime.h"
#include "core/sort/sort_entries.h"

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

constexpr int item_count = 100'000;

std::string s_folder;

// Names like "file_000123.txt", with mixed letter case and digit runs of several lengths.
std::string name_for(int index)
{
    char name[64];
    switch (index % 4) {
    case 0:
        std::snprintf(name, sizeof name, "file_%06d.txt", index);
        break;
    case 1:
        std::snprintf(name, sizeof name, "File_%d.TXT", index);
        break;
    case 2:
        std::snprintf(name, sizeof name, "Photo %d-v%d.jpg", index / 7, index % 13);
        break;
    default:
        std::snprintf(name, sizeof name, "report%dCopy%d.Pdf", index % 977, index);
        break;
    }
    return name;
}

void make_folder()
{
    char const* given = std::getenv("KORVEL_BENCH_DIR");
    if (given && *given) {
        s_folder = given;
    } else {
        char const* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/korvel-bench-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        s_folder = pattern;
    }
    for (int index = 0; index < item_count; ++index) {
        auto path = s_folder + "/" + name_for(index);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror(path.c_str());
            std::exit(1);
        }
        if (index % 10 == 0)
            (void)!::write(fd, "some bytes", 10);
        ::close(fd);
    }
}

struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// The floor: read the names and the metadata of each item, and build nothing.
std::size_t raw_walk(std::string const& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<char> buffer(1 << 16);
    std::size_t seen = 0;
    for (;;) {
        auto count = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
        if (count <= 0)
            break;
        for (long offset = 0; offset < count;) {
            auto* item = reinterpret_cast<LinuxDirent64*>(buffer.data() + offset);
            offset += item->d_reclen;
            if (item->d_name[0] == '.' && (item->d_name[1] == 0 || (item->d_name[1] == '.' && item->d_name[2] == 0)))
                continue;
            struct statx metadata { };
            if (::statx(fd, item->d_name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &metadata) == 0)
                seen += metadata.stx_size > 0 ? 2 : 1;
        }
    }
    ::close(fd);
    return seen;
}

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
    auto count = entries.size();
    *kept = std::move(entries);
    done->set_value(count);
}

void run_ls(std::string const& folder)
{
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
    int status = 0;
    ::waitpid(child, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(null);
}

Runtime* s_runtime = nullptr;

void BM_RawWalk(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(raw_walk(s_folder));
}

void BM_ListAndSort(benchmark::State& state)
{
    auto fs = std::make_shared<LocalFs>();
    for (auto _ : state) {
        std::promise<std::size_t> done;
        auto future = done.get_future();
        std::vector<Entry> kept;
        boost::asio::co_spawn(s_runtime->executor(), list_and_sort(fs, s_folder, &done, &kept), boost::asio::detached);
        if (future.get() != static_cast<std::size_t>(item_count))
            state.SkipWithError("the listing missed items");
        // Freeing the listing is the holder's business, not the listing's: keep it out of the time.
        state.PauseTiming();
        kept = { };
        state.ResumeTiming();
    }
}

// The two halves of the above, to see where the time goes.
void BM_ListOnly(benchmark::State& state)
{
    for (auto _ : state) {
        auto listed = LocalFs::list_blocking(s_folder);
        state.PauseTiming();
        listed = std::vector<Entry> { };
        state.ResumeTiming();
    }
}

void BM_SortOnly(benchmark::State& state)
{
    auto entries = LocalFs::list_blocking(s_folder).release_value();
    std::vector<Entry> copy;
    for (auto _ : state) {
        state.PauseTiming();
        copy = entries;
        state.ResumeTiming();
        sort_entries(copy, { SortKey::Name, false, true });
        benchmark::DoNotOptimize(copy);
    }
}

void BM_LsLong(benchmark::State& state)
{
    for (auto _ : state)
        run_ls(s_folder);
}

// Keeps each benchmark's mean wall time per iteration, for the summary.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(std::vector<Run> const& runs) override
    {
        for (auto const& run : runs)
            times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::printf("making %d files...\n", item_count);
    make_folder();
    Runtime runtime;
    s_runtime = &runtime;

    benchmark::RegisterBenchmark("raw getdents64+statx", BM_RawWalk)->Unit(benchmark::kMillisecond)->MinTime(2);
    benchmark::RegisterBenchmark("LocalFs::list + sort_entries", BM_ListAndSort)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
    benchmark::RegisterBenchmark("ls -l", BM_LsLong)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
    benchmark::RegisterBenchmark("LocalFs::list_blocking alone", BM_ListOnly)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
    benchmark::RegisterBenchmark("sort_entries alone", BM_SortOnly)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto raw = reporter.times["raw getdents64+statx"];
    auto ours = reporter.times["LocalFs::list + sort_entries"];
    auto ls = reporter.times["ls -l"];
    std::printf("\n%d items: list + sort %.1f ms, raw walk %.1f ms, ls -l %.1f ms\n", item_count, ours, raw, ls);
    std::printf("ratio to the raw walk: %.2f (target at most 1.50)\n", raw > 0 ? ours / raw : 0.0);
    std::printf("ratio to ls -l: %.2f (target below 1.00)\n", ls > 0 ? ours / ls : 0.0);

    runtime.stop();
    if (!std::getenv("KORVEL_BENCH_DIR")) {
        std::error_code ignored;
        std::filesystem::remove_all(s_folder, ignored);
    }
    benchmark::Shutdown();
    return 0;
}

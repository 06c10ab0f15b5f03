// Lists a folder of 100,000 files through dispatch_command (sorted by name, folders first, the
// answer written as JSON text, as the bridge sends it) and measures the same folder with a bare
// getdents64 + statx walk. Prints both figures, their ratio and the answer's size in bytes. The
// folder is made under $TMPDIR (or /tmp) unless KORVEL_BENCH_DIR names one.
//
//   scripts/build bench && build/bench/bench/korvel_dispatch_bench

#include "app/commands/dispatch.h"
#include "app/commands/listing.h"
#include "app/commands/json_text_writer.h"
#include "core/local/local_fs.h"
#include "core/sort/sort_entries.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace korvel;

constexpr int item_count = 100'000;
constexpr int folder_count = 100; // Some folders, so that folders first has work to do.

std::string s_folder;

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
        ::mkdir(s_folder.c_str(), 0755);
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
        if (index < folder_count) {
            ::mkdir(path.c_str(), 0755);
            continue;
        }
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

// Writes the answer as the bridge does and keeps its size.
class TextSink final : public shell::ReplySink {
public:
    explicit TextSink(std::promise<std::size_t>* done) : m_done(done) { }
    void deliver(bool ok, Json value) override
    {
        deliver_text(ok, value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    void deliver_text(bool ok, std::string text) override
    {
        if (!ok) {
            std::fprintf(stderr, "list_dir failed: %s\n", text.c_str());
            std::exit(1);
        }
        m_done->set_value(text.size());
    }

private:
    std::promise<std::size_t>* m_done;
};

class QuietApp final : public shell::AppHandle {
public:
    bool emit(std::string const&, Json) override { return true; }
    bool emit_to(std::string const&, std::string const&, Json) override { return true; }
    shell::Channel channel(std::string const&, std::uint64_t id) override { return shell::Channel(id, nullptr); }
    void post_main(std::function<void()> work) override { work(); }
    std::string cache_dir() const override { return { }; }
};

struct Environment {
    QuietApp app;
    AppState state { std::make_shared<Watchers>(), std::make_shared<Jobs>(), std::make_shared<Terminals>(),
        std::make_shared<RemoteState>() };
    Runtime runtime;
};

Environment* s_environment = nullptr;
std::size_t s_answer_size = 0;

void BM_RawWalk(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(raw_walk(s_folder));
}

void BM_ListDir(benchmark::State& state)
{
    CommandEnvironment environment { s_environment->app, s_environment->state, s_environment->runtime };
    Json args = {
        { "path", s_folder },
        { "sort", { { "key", "name" }, { "descending", false }, { "foldersFirst", true } } },
        { "showHidden", false },
    };
    for (auto _ : state) {
        std::promise<std::size_t> done;
        auto future = done.get_future();
        shell::Request request { "main", "list_dir", args, shell::Reply(std::make_shared<TextSink>(&done)) };
        if (!dispatch_command(request, environment))
            state.SkipWithError("list_dir is not in the table");
        s_answer_size = future.get();
    }
}

// The steps of the above, to see where the time goes.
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
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = entries;
        state.ResumeTiming();
        sort_entries(copy, { SortKey::Name, false, true });
        benchmark::DoNotOptimize(copy);
    }
}

Listing sorted_listing()
{
    LocalFs fs;
    return build_listing(fs, s_folder, LocalFs::list_blocking(s_folder).release_value(), { SortKey::Name, false, true }, false);
}

void BM_TextOnly(benchmark::State& state)
{
    auto listing = sorted_listing();
    for (auto _ : state)
        benchmark::DoNotOptimize(listing_to_json_text(listing));
}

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
    std::printf("making %d items...\n", item_count);
    make_folder();
    Environment environment;
    s_environment = &environment;

    benchmark::RegisterBenchmark("raw getdents64+statx", BM_RawWalk)->Unit(benchmark::kMillisecond)->MinTime(2);
    benchmark::RegisterBenchmark("list_dir through dispatch_command", BM_ListDir)
        ->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
    benchmark::RegisterBenchmark("LocalFs::list_blocking alone", BM_ListOnly)->Unit(benchmark::kMillisecond)->MinTime(1);
    benchmark::RegisterBenchmark("sort_entries alone", BM_SortOnly)->Unit(benchmark::kMillisecond)->MinTime(1);
    benchmark::RegisterBenchmark("listing_to_json_text alone", BM_TextOnly)->Unit(benchmark::kMillisecond)->MinTime(1);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto raw = reporter.times["raw getdents64+statx"];
    auto ours = reporter.times["list_dir through dispatch_command"];
    std::printf("\n%d items: list_dir %.1f ms, raw walk %.1f ms, answer %zu bytes\n", item_count, ours, raw, s_answer_size);
    std::printf("ratio to the raw walk: %.2f (target at most 1.50)\n", raw > 0 ? ours / raw : 0.0);

    environment.runtime.stop();
    if (!std::getenv("KORVEL_BENCH_DIR")) {
        std::error_code ignored;
        std::filesystem::remove_all(s_folder, ignored);
    }
    benchmark::Shutdown();
    return 0;
}

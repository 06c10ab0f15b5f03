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

#include "bench/support/bench_folder.h"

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
using namespace korvel::bench;

constexpr int item_count = 100'000;
constexpr int folder_count = 100; // Some folders, so that folders first has work to do.

std::string s_folder;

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

}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::printf("making %d items...\n", item_count);
    s_folder = make_folder(item_count, folder_count);
    Environment environment;
    s_environment = &environment;

    benchmark::RegisterBenchmark("raw getdents64+statx", BM_RawWalk)->Unit(benchmark::kMillisecond)->MinTime(2);
    benchmark::RegisterBenchmark("list_dir through dispatch_command", BM_ListDir)
        ->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
    register_list_steps(s_folder);
    benchmark::RegisterBenchmark("listing_to_json_text alone", BM_TextOnly)->Unit(benchmark::kMillisecond)->MinTime(1);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto raw = reporter.times["raw getdents64+statx"];
    auto ours = reporter.times["list_dir through dispatch_command"];
    std::printf("\n%d items: list_dir %.1f ms, raw walk %.1f ms, answer %zu bytes\n", item_count, ours, raw, s_answer_size);
    std::printf("ratio to the raw walk: %.2f (target at most 1.50)\n", raw > 0 ? ours / raw : 0.0);

    environment.runtime.stop();
    remove_folder(s_folder);
    benchmark::Shutdown();
    return 0;
}

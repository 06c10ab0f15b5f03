// Lists a folder of 100,000 files through dispatch_command (sorted by name, folders first, the
// answer written as JSON text, as the bridge sends it), and once more through the bridge as a
// page's request (the answer wrapped as the page receives it), and measures the same folder with
// a bare getdents64 + statx walk. Prints the figures, the ratio and the answer's size in bytes.
// The folder is made under $TMPDIR (or /tmp) unless KORVEL_BENCH_DIR names one.
//
//   scripts/build bench && build/bench/bench/korvel_dispatch_bench
//
// Findings (100,000 files and 100 folders, warm caches, a 15-thread virtual machine shared with
// other benchmarks, load average 2.5 to 6; figures vary by 10 to 20 % between runs):
//
// - Where the time went: the rows "alone" (listing 91 ms, sort 58, text 35) added up to 185 ms
//   of the command's 240 to 260 ms. The rest was not thread hops (the task starts and the answer
//   arrives within 0.2 ms) but memory. A page fault costs about 3.4 us here, so filling a fresh
//   block of 15 to 22 MB on one thread takes 18 to 30 ms; the rows "alone" reuse their blocks and
//   never pay it, the command pays it for every block it fills on the way (gathering the entries,
//   the sorted copy, the text; the bridge then copied the answer twice more to wrap it). Freeing
//   the listing (10 to 20 ms) came on top, before the answer left.
// - The listing: getdents64 alone takes 35 to 40 ms of the raw walk, and reading every name
//   before any metadata kept the two apart. The metadata of each batch of 2,048 names is now read
//   on other threads while the folder is still read, so the listing takes little more than
//   getdents64 (about 50 ms in the command, 40 to 60 alone).
// - Large blocks are filled on fresh pages mapped first on several threads (core/util/prefault.h):
//   gathering the listing's batches into one list went from 20 to 30 ms to 6 to 10. Asking for
//   huge pages instead changed nothing measurable here.
// - The sort compares byte keys made once per name (natural_order.h) instead of decoding both
//   names in every comparison, cuts each of its merges in pieces for all threads, and gathers
//   the sorted entries on several threads: 17 to 25 ms (58 before). Gathering is still its
//   largest part in the command: the entries are read in no order, a cache miss for each.
// - The text is written in slices on several threads and joined once, into a block with room for
//   the bridge's envelope, which wraps it where it lies: about 15 ms (35 before).
// - The listing is freed on the blocking pool after its text is written.
// - Before and after, one run each beside the other, six rounds (load 2.7 to 4.5): raw walk 220
//   to 290 ms; list_dir through dispatch_command 232 to 270 ms before (ratio 0.9 to 1.0), 113 to
//   138 ms after (ratio 0.45 to 0.57); through the bridge within 5 ms of that.
//   With the merges cut in pieces (load 5 to 6): 106 to 117 ms.
// - What is left: getdents64 on the thread that reads the folder (35 to 40 ms) is the floor of
//   the listing; joining the text's slices (22 MB) runs on one thread.

#include "app/commands/dispatch.h"
#include "app/commands/listing.h"
#include "app/commands/json_text_writer.h"
#include "core/local/local_fs.h"
#include "core/sort/sort_entries.h"
#include "shell/bridge/bridge.h"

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

// As the hosts get it: the request as a page's text, the answer as the text the page receives.
void BM_ThroughBridge(benchmark::State& state)
{
    CommandEnvironment environment { s_environment->app, s_environment->state, s_environment->runtime };
    shell::AccessList access;
    shell::Bridge bridge(access, make_command_handler(environment));
    std::promise<std::size_t>* done = nullptr;
    auto page = bridge.open_page("main", shell::Origin::local(), [&done](std::string text) { done->set_value(text.size()); });
    Json request = {
        { "id", 1 },
        { "cmd", "list_dir" },
        { "args", { { "path", s_folder }, { "sort", { { "key", "name" }, { "descending", false }, { "foldersFirst", true } } },
                      { "showHidden", false } } },
    };
    auto text = request.dump();
    for (auto _ : state) {
        std::promise<std::size_t> answered;
        done = &answered;
        bridge.receive(page, text);
        benchmark::DoNotOptimize(answered.get_future().get());
    }
    bridge.close_page(page);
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
    benchmark::RegisterBenchmark("list_dir through the bridge", BM_ThroughBridge)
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

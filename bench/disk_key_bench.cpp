// What it costs to know a blocking call's disk: the look-up in the mount table that every
// blocking call makes (places::MountIndex::disk_of), on this process's table and on a table of
// 500 mounts (a machine with many snaps or containers); a listing of 1,000 entries through
// run_blocking with its disk looked up and held, against the same listing waiting on nothing; and
// what holding a disk to a few calls at once costs a burst of listings on it.
//
//   scripts/build bench && build/bench/bench/korvel_disk_key_bench
//
// Findings (the release-mode bench build on a 15-thread virtual machine shared with other builds
// and tests, load 20 to 47; 21 mounts in this process's table; figures vary by 10 to 25 % between
// runs):
//
// - A look-up: 0.52-0.55 us on this process's table, 0.76-0.85 us on one of 500 mounts. Most of
//   it is reading the path's steps and making the answer's text; the poll that tells whether the
//   table changed is a few hundred nanoseconds of it.
// - A listing of 1,000 entries through run_blocking: 3.3 to 4.7 ms whether its disk is looked up
//   and held or not; the look-up is about a hundredth of a percent of it, below the noise.
// - Twelve such listings at once on one disk: 13-17 ms with four of them run at once, 14-15 with
//   eight, 13-17 with no bound. The kernel's own locks on the folder bound them first.

#include "core/local/local_fs.h"
#include "core/places/mount_index.h"
#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"

#include "bench/support/bench_folder.h"

#include <benchmark/benchmark.h>


#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>

namespace {

using namespace korvel;

constexpr char deep_path[] = "/home/someone/Documents/projects/2024/report/figures/chart-03.png";

void BM_DiskOfProcessTable(benchmark::State& state)
{
    auto& index = places::MountIndex::of_process();
    for (auto _ : state)
        benchmark::DoNotOptimize(index.disk_of(deep_path));
}

void BM_DiskOfLargeTable(benchmark::State& state)
{
    std::string text = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
    for (int mount = 0; mount < 500; ++mount) {
        auto id = std::to_string(mount + 2);
        text += id + " 1 0:" + id + " / /var/lib/snapd/snap/app" + id + "/" + id + " ro - squashfs /dev/loop" + id + " ro\n";
    }
    places::DiskTable table(places::parse_mountinfo(text));
    for (auto _ : state)
        benchmark::DoNotOptimize(table.disk_of(deep_path));
}

std::string s_folder;

boost::asio::awaitable<void> list_once(bool with_disk, std::promise<std::size_t>* done)
{
    auto waits = with_disk ? waits_on(s_folder) : waits_on_nothing;
    auto listed = co_await run_blocking(waits, [] { return LocalFs::list_blocking(s_folder); });
    if (listed.is_error()) {
        std::fprintf(stderr, "list failed: %s\n", listed.error().message().c_str());
        std::exit(1);
    }
    done->set_value(listed.value().size());
}

// Twelve listings at once on one disk (what two panes, their previews, git states and free space
// ask at a start), through a pool of 30 threads that runs `per_disk` calls of a disk at once.
void BM_BurstOnOneDisk(benchmark::State& state)
{
    BlockingPool pool({ .size = 30, .limit = 94, .patience = std::chrono::milliseconds(200),
        .per_disk = static_cast<std::size_t>(state.range(0)), .disk_queue = 64 });
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable all_done;
        int left = 12;
        for (int call = 0; call < 12; ++call) {
            pool.post_on("/tmp", [&](bool) {
                benchmark::DoNotOptimize(LocalFs::list_blocking(s_folder).is_error());
                std::lock_guard lock(mutex);
                if (--left == 0)
                    all_done.notify_one();
            });
        }
        std::unique_lock lock(mutex);
        all_done.wait(lock, [&] { return left == 0; });
    }
}

template<bool with_disk>
void BM_ListThroughRunBlocking(benchmark::State& state)
{
    Runtime runtime;
    for (auto _ : state) {
        std::promise<std::size_t> done;
        runtime.spawn(list_once(with_disk, &done));
        benchmark::DoNotOptimize(done.get_future().get());
    }
}

}

BENCHMARK(BM_DiskOfProcessTable)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_DiskOfLargeTable)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_BurstOnOneDisk)->Arg(4)->Arg(8)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_ListThroughRunBlocking, true)->Unit(benchmark::kMicrosecond)->Name("List1000/disk held");
BENCHMARK_TEMPLATE(BM_ListThroughRunBlocking, false)->Unit(benchmark::kMicrosecond)->Name("List1000/waits on nothing");

int main(int argc, char** argv)
{
    s_folder = korvel::bench::make_folder(1000, 50);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    korvel::bench::remove_folder(s_folder);
    return 0;
}

// What it costs to know a blocking call's disk: the look-up in the mount table that every
// blocking call makes (places::MountIndex::disk_of), on this process's table and on a table of
// 500 mounts (a machine with many snaps or containers); the walk that then finds where the path
// really lands (DiskKey::walk_on), on a path without links, through a link on the same disk and
// through a link to another disk; a listing of 1,000 entries and a 256 KiB piece of a file (what
// the serve host reads for a preview) through run_blocking with their disk found and held, against
// the same waiting on nothing; listings of 1,000 links on one disk and into another; a look at a folder of another disk by its path and through a link,
// which takes the call through the pool twice; and what holding a disk to a few calls at once
// costs a burst of listings on it.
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
// - The key and its walk (load 8 to 31; a system call costs 1 to 1.5 us here): 2.9-4.0 us for a
//   path eleven steps deep without links (the look-up above, and one openat2 of the whole path
//   that finds no link); 13-25 us through a link on the same disk (the steps up to the link one
//   by one, its target read, the rest at once); 10-14 us through a link to another disk, before
//   the second trip through the pool. Nothing is kept between calls, so nothing can go stale.
// - A listing of 1,000 entries through run_blocking: 3.3 to 4.7 ms whether its disk is found
//   and held or not; the key and its walk are below the noise.
// - A 256 KiB piece of a cached file through run_blocking: 168-181 us with its disk found and
//   held, 161-174 us waiting on nothing (about 4 %, within the noise between runs).
// - A look at another disk's folder: 102-275 us by its own path, 160-321 us through a link in
//   another disk (the walk, and the call going on among the other disk's calls).
// - A listing of 1,000 links: 5.8-6.2 ms when they lead beside themselves (3.7 ms when a link was
//   followed by its path from the listing's thread, which let a link into a frozen share hold the
//   listing: the look-up that may not leave the folder's mount, and the look at what it opened, are
//   two calls in place of one); 35-40 ms when they all lead onto another disk, each followed among
//   that disk's calls on the pool, four at a time.
// - Twelve such listings at once on one disk: 13-17 ms with four of them run at once, 14-15 with
//   eight, 13-17 with no bound. The kernel's own locks on the folder bound them first.

#include "core/entry/entry.h"
#include "core/local/local_fs.h"
#include "core/places/mount_index.h"
#include "core/runtime/blocking.h"
#include "core/runtime/disk_key.h"
#include "core/runtime/runtime.h"

#include "bench/support/bench_folder.h"

#include <benchmark/benchmark.h>


#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>
#include <unistd.h>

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

boost::asio::awaitable<void> list_once(std::string const* folder, bool with_disk, std::promise<std::size_t>* done)
{
    auto waits = with_disk ? waits_on(*folder) : waits_on_nothing;
    auto listed = co_await run_blocking(waits, [folder] { return LocalFs::list_blocking(*folder); });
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

// A listing through run_blocking, with its disk found and held or waiting on nothing.
void BM_ListThroughRunBlocking(benchmark::State& state, std::string const* folder, bool with_disk)
{
    if (folder->empty())
        return state.SkipWithError("no other disk here");
    Runtime runtime;
    for (auto _ : state) {
        std::promise<std::size_t> done;
        runtime.spawn(list_once(folder, with_disk, &done));
        benchmark::DoNotOptimize(done.get_future().get());
    }
}

// A file eight folders below the bench folder, and the same file through a link on the same
// disk; and a folder of another disk (/dev/shm, where it is one) through a link.
std::string s_deep;
std::string s_linked;
std::string s_elsewhere;

void make_ways()
{
    auto deep = s_folder + "/d0/d1/d2/d3/d4/d5/d6/d7";
    std::filesystem::create_directories(deep);
    s_deep = deep + "/chunks.bin";
    int fd = ::open(s_deep.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    std::string chunk(1 << 20, 'k');
    if (fd < 0 || ::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) {
        std::perror(s_deep.c_str());
        std::exit(1);
    }
    ::close(fd);
    std::filesystem::create_symlink(s_folder + "/d0/d1/d2/d3", s_folder + "/to-d3");
    s_linked = s_folder + "/to-d3/d4/d5/d6/d7/chunks.bin";
    auto& index = places::MountIndex::of_process();
    if (index.disk_of("/dev/shm") != index.disk_of(s_folder)) {
        std::filesystem::create_symlink("/dev/shm", s_folder + "/shm");
        s_elsewhere = s_folder + "/shm";
    }
}

// What a call pays to know its disk: the key by the text, and the walk on it among the disk's
// calls, made here on one thread (on the pool, a walk into another disk goes on in a new task).
void BM_KeyAndWalk(benchmark::State& state, std::string const* path)
{
    if (path->empty())
        return state.SkipWithError("no other disk here");
    for (auto _ : state) {
        auto key = DiskKey::of(*path);
        while (!key.walk_on()) { }
        benchmark::DoNotOptimize(key.disk());
    }
}

// One 256 KiB piece of a file the page cache holds, as the serve host reads a preview for a page.
boost::asio::awaitable<void> read_piece(std::string const* path, bool with_disk, std::promise<void>* done)
{
    auto waits = with_disk ? waits_on(*path) : waits_on_nothing;
    auto read = co_await run_blocking(waits, [path]() -> Result<ssize_t> {
        static thread_local std::string buffer(256 * 1024, '\0');
        int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
        auto count = ::pread(fd, buffer.data(), buffer.size(), 0);
        ::close(fd);
        return count;
    });
    benchmark::DoNotOptimize(read.is_error());
    done->set_value();
}

void BM_PieceThroughRunBlocking(benchmark::State& state, std::string const* path, bool with_disk)
{
    if (path->empty())
        return state.SkipWithError("no other disk here");
    Runtime runtime;
    for (auto _ : state) {
        std::promise<void> done;
        runtime.spawn(read_piece(path, with_disk, &done));
        done.get_future().get();
    }
}

// A look at the other disk's folder, by its own path and through the link: the walk through the
// link goes on among that disk's calls, one more trip through the pool.
boost::asio::awaitable<void> stat_once(std::string const* path, std::promise<void>* done)
{
    auto found = co_await run_blocking(waits_on(*path), [path] { return Entry::from_path(*path); });
    benchmark::DoNotOptimize(found.is_error());
    done->set_value();
}

void BM_StatThroughRunBlocking(benchmark::State& state, std::string const* path)
{
    if (path->empty())
        return state.SkipWithError("no other disk here");
    Runtime runtime;
    for (auto _ : state) {
        std::promise<void> done;
        runtime.spawn(stat_once(path, &done));
        done.get_future().get();
    }
}

std::string const s_shm = "/dev/shm";

// Folders of 1,000 links, as /usr/lib holds: to the files of the bench folder (one disk), and to a
// folder of another disk, whose targets are looked up among that disk's calls.
std::string s_links_here;
std::string s_links_elsewhere;

void make_link_folders()
{
    s_links_here = s_folder + "/links-here";
    std::filesystem::create_directory(s_links_here);
    std::vector<std::string> names;
    for (auto const& item : std::filesystem::directory_iterator(s_folder)) {
        if (item.is_regular_file() && names.size() < 1000)
            names.push_back(item.path().filename());
    }
    for (std::size_t index = 0; index < 1000; ++index)
        std::filesystem::create_symlink("../" + names[index % names.size()], s_links_here + "/" + std::to_string(index));
    if (s_elsewhere.empty())
        return;
    s_links_elsewhere = s_folder + "/links-elsewhere";
    std::filesystem::create_directory(s_links_elsewhere);
    for (std::size_t index = 0; index < 1000; ++index)
        std::filesystem::create_symlink("/dev/shm", s_links_elsewhere + "/" + std::to_string(index));
}

}

BENCHMARK(BM_DiskOfProcessTable)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_DiskOfLargeTable)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_BurstOnOneDisk)->Arg(4)->Arg(8)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ListThroughRunBlocking, 1000 entries with their disk held, &s_folder, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ListThroughRunBlocking, 1000 entries waiting on nothing, &s_folder, false)->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(BM_KeyAndWalk, no link, &s_deep)->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(BM_KeyAndWalk, a link on the way, &s_linked)->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(BM_KeyAndWalk, a link to another disk, &s_elsewhere)->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(BM_PieceThroughRunBlocking, disk held, &s_deep, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PieceThroughRunBlocking, waits on nothing, &s_deep, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StatThroughRunBlocking, another disk by its path, &s_shm)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StatThroughRunBlocking, another disk through a link, &s_elsewhere)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ListThroughRunBlocking, 1000 links on the same disk, &s_links_here, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ListThroughRunBlocking, 1000 links to another disk, &s_links_elsewhere, true)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    s_folder = korvel::bench::make_folder(1000, 50);
    make_ways();
    make_link_folders();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    korvel::bench::remove_folder(s_folder);
    return 0;
}

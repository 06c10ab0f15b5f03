// Copies one 1 GiB file, a folder of 10,000 files of 4 KiB and those 10,000 files as 10,000
// selected items within one file system, with the local operations engine and with cp, and prints
// how many times longer the engine took. Then, as root, copies a file within a slow device and
// prints the worst time a stop took to take effect and the longest gap between progress reports.
// The slow device is a loop device whose reads a cgroup limits to 4 MB/s: cgroup v2 io.max where
// the io controller is on offer, else cgroup v1 blkio.throttle.read_bps_device; the source is
// dropped from the page cache first.
//
// Measured (ext4 on a virtual disk, best of three per line, three runs, load 0.9-1.0):
//   1 GiB file 0.97-1.06 x cp, 10,000 files of 4 KiB 1.03-1.10 x cp -r, 10,000 selected files
//   1.17-1.23 x cp (median 1.21; it was 1.80 x). Each selected file had cost 19 system calls
//   against cp's 14, and two changes of the destination folder (a part name made, then renamed):
//   now a file for a free name is written as an unnamed file (O_TMPFILE) and linked in once whole,
//   the sources' folder is opened once for all its items, a file is looked at once (when measured)
//   and its target once, a refused clone is not asked again, and a file is not read once more to
//   find its end: 11 calls. Again after all of it (load 3.0-4.9): 1.16-1.23 x.
//   Slow device: worst stop 90-144 ms, longest gap between reports 213-215 ms (one kernel call
//   plus the 80 ms report throttle, with cgroup v1's limiter letting reads through in bursts).
//   On a machine with a slower disk (ext4 mounted with "discard", 2026-12-25, three runs, load
//   1.0-1.1, the engine unchanged): 1 GiB file 1.20 / 1.10 / 1.24 x cp, 10,000 files of 4 KiB 0.98 /
//   0.97 / 1.04 x cp -r, 10,000 selected files 1.12 / 1.17 / 1.17 x cp; slow device: worst stop
//   103 ms, longest gap 212 ms.
// Usage: korvel_copy_bench [--slow-device-only] [folder on the file system to measure]
// (default: $TMPDIR or /tmp)
#include "core/ops/run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

class QuietReporter final : public korvel::ops::Reporter {
public:
    void progress(korvel::ops::Progress const&) override { }
    korvel::ops::ConflictAnswer conflict(korvel::Entry const&, korvel::Entry const&) override
    {
        return { false, korvel::ops::Resolution::Cancel };
    }
};

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double time_engine(std::vector<std::string> const& sources, std::string const& destination)
{
    fs::create_directories(destination);
    korvel::ops::JobSpec spec { korvel::ops::JobKind::Copy, sources, destination, korvel::ops::ConflictPolicy::Ask };
    std::atomic<bool> cancel { false };
    QuietReporter reporter;
    auto start = Clock::now();
    auto outcome = korvel::ops::run(spec, cancel, reporter);
    auto took = seconds_since(start);
    if (outcome.is_error() || !outcome.value().errors.empty()) {
        std::fprintf(stderr, "copy_bench: the engine's copy failed\n");
        std::exit(1);
    }
    return took;
}

double time_cp(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    auto start = Clock::now();
    pid_t child = ::fork();
    if (child == 0) {
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    auto took = seconds_since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "copy_bench: cp failed\n");
        std::exit(1);
    }
    return took;
}

// The best of three runs of each, each into a fresh folder, with the sources warm in the cache.
void compare(char const* label, std::vector<std::string> const& sources, std::string const& work, bool folder,
    double target)
{
    double engine = 1e9;
    double cp = 1e9;
    for (int round = 0; round < 3; ++round) {
        auto engine_destination = work + "/engine-" + std::to_string(round);
        auto cp_destination = work + "/cp-" + std::to_string(round);
        fs::create_directories(cp_destination);
        std::vector<std::string> arguments { "cp" };
        if (folder)
            arguments.push_back("-r");
        arguments.insert(arguments.end(), sources.begin(), sources.end());
        arguments.push_back(cp_destination + "/");
        // Each copy starts with nothing left to write back, and they take turns going first.
        auto run_engine = [&] {
            ::sync();
            engine = std::min(engine, time_engine(sources, engine_destination));
        };
        auto run_cp = [&] {
            ::sync();
            cp = std::min(cp, time_cp(arguments));
        };
        if (round % 2 == 0) {
            run_engine();
            run_cp();
        } else {
            run_cp();
            run_engine();
        }
        fs::remove_all(engine_destination);
        fs::remove_all(cp_destination);
    }
    auto ratio = engine / cp;
    std::printf("%-28s engine %8.3f s   cp %8.3f s   ratio %.3f (target %.2f) %s\n", label, engine, cp, ratio, target,
        ratio <= target ? "ok" : "SLOWER");
}

// Records when each report came.
class TimingReporter final : public korvel::ops::Reporter {
public:
    std::vector<Clock::time_point> times;
    std::uint64_t done_bytes { 0 };
    void progress(korvel::ops::Progress const& progress) override
    {
        times.push_back(Clock::now());
        done_bytes = progress.done_bytes;
    }
    korvel::ops::ConflictAnswer conflict(korvel::Entry const&, korvel::Entry const&) override
    {
        return { false, korvel::ops::Resolution::Cancel };
    }
};

bool shell(std::string const& command)
{
    return std::system(command.c_str()) == 0;
}

bool write_text(std::string const& path, std::string const& text)
{
    std::ofstream out(path);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

// Puts this process into a cgroup that reads `device` at `bytes_per_second` at most; answers how,
// or empty when neither cgroup version lets it.
std::string throttle_reads(dev_t device, std::uint64_t bytes_per_second)
{
    auto numbers = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    auto pid = std::to_string(::getpid());
    for (char const* root : { "/sys/fs/cgroup", "/sys/fs/cgroup/unified" }) {
        std::ifstream controllers(std::string(root) + "/cgroup.controllers");
        bool offers_io = false;
        for (std::string word; controllers >> word;)
            offers_io = offers_io || word == "io";
        if (!offers_io)
            continue;
        auto group = std::string(root) + "/korvel-copy-bench";
        ::mkdir(group.c_str(), 0755);
        write_text(std::string(root) + "/cgroup.subtree_control", "+io");
        if (write_text(group + "/io.max", numbers + " rbps=" + std::to_string(bytes_per_second))
            && write_text(group + "/cgroup.procs", pid))
            return "cgroup v2 io.max rbps";
    }
    auto group = std::string("/sys/fs/cgroup/blkio/korvel-copy-bench");
    ::mkdir(group.c_str(), 0755);
    if (write_text(group + "/blkio.throttle.read_bps_device", numbers + " " + std::to_string(bytes_per_second))
        && write_text(group + "/cgroup.procs", pid))
        return "cgroup v1 blkio.throttle.read_bps_device";
    return { };
}

void leave_throttle()
{
    auto pid = std::to_string(::getpid());
    if (!write_text("/sys/fs/cgroup/cgroup.procs", pid) && !write_text("/sys/fs/cgroup/unified/cgroup.procs", pid))
        write_text("/sys/fs/cgroup/blkio/cgroup.procs", pid);
    ::rmdir("/sys/fs/cgroup/korvel-copy-bench");
    ::rmdir("/sys/fs/cgroup/unified/korvel-copy-bench");
    ::rmdir("/sys/fs/cgroup/blkio/korvel-copy-bench");
}

// Copies a 64 MiB file within a loop device read at 4 MB/s, stops it after a while, several times.
void measure_stops_on_a_slow_device(std::string const& work)
{
    if (::geteuid() != 0) {
        std::printf("slow device: skipped (needs root for a loop device and a cgroup)\n");
        return;
    }
    auto image = work + "/slow.img";
    auto mount_point = work + "/slow";
    fs::create_directories(mount_point);
    std::string loop;
    {
        if (!shell("truncate -s 256M '" + image + "' && mkfs.ext4 -q -F '" + image + "'")) {
            std::printf("slow device: skipped (no mkfs.ext4)\n");
            return;
        }
        std::FILE* attached = ::popen(("losetup -f --show '" + image + "'").c_str(), "r");
        char line[128] = { };
        if (attached && std::fgets(line, sizeof line, attached))
            loop = line;
        if (attached)
            ::pclose(attached);
        while (!loop.empty() && (loop.back() == '\n' || loop.back() == ' '))
            loop.pop_back();
    }
    if (loop.empty() || !shell("mount '" + loop + "' '" + mount_point + "'")) {
        std::printf("slow device: skipped (no loop device could be mounted)\n");
        if (!loop.empty())
            shell("losetup -d '" + loop + "'");
        return;
    }
    auto source = mount_point + "/source.bin";
    shell("dd if=/dev/urandom of='" + source + "' bs=1M count=64 status=none");
    struct stat device;
    ::stat(loop.c_str(), &device);
    constexpr std::uint64_t limit = 4 * 1000 * 1000;
    auto how = throttle_reads(device.st_rdev, limit);
    if (how.empty()) {
        std::printf("slow device: skipped (no cgroup could throttle %s)\n", loop.c_str());
    } else {
        double worst_stop = 0;
        double longest_gap = 0;
        for (int round = 0; round < 5; ++round) {
            ::sync();
            write_text("/proc/sys/vm/drop_caches", "3");
            auto destination = mount_point + "/copy-" + std::to_string(round);
            fs::create_directories(destination);
            korvel::ops::JobSpec spec { korvel::ops::JobKind::Copy, { source }, destination, korvel::ops::ConflictPolicy::Ask };
            std::atomic<bool> cancel { false };
            TimingReporter reporter;
            Clock::time_point stopped_at;
            // Stops at a different moment of each round.
            std::thread stopper([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(700 + 450 * round));
                stopped_at = Clock::now();
                cancel = true;
            });
            auto result = korvel::ops::run(spec, cancel, reporter);
            auto ended = Clock::now();
            stopper.join();
            worst_stop = std::max(worst_stop, std::chrono::duration<double>(ended - stopped_at).count());
            for (std::size_t i = 1; i < reporter.times.size(); ++i)
                longest_gap = std::max(longest_gap, std::chrono::duration<double>(reporter.times[i] - reporter.times[i - 1]).count());
            if (!result.is_error())
                std::printf("slow device: round %d finished before its stop\n", round);
            fs::remove_all(destination);
        }
        std::printf("slow device (%s, reads %.0f MB/s, 5 stops):\n", how.c_str(), limit / 1e6);
        std::printf("  worst stop latency        %7.1f ms (aim 100 ms)\n", worst_stop * 1000);
        std::printf("  longest gap between reports %5.1f ms (aim 100 ms)\n", longest_gap * 1000);
        leave_throttle();
    }
    shell("umount '" + mount_point + "'");
    shell("losetup -d '" + loop + "'");
}

}

int main(int argc, char** argv)
{
    bool slow_only = argc > 1 && std::string(argv[1]) == "--slow-device-only";
    if (slow_only) {
        --argc;
        ++argv;
    }
    char const* base = argc > 1 ? argv[1] : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    std::string pattern = std::string(base) + "/korvel-copy-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("copy_bench: mkdtemp");
        return 1;
    }
    std::string work = pattern;

    if (slow_only) {
        measure_stops_on_a_slow_device(work);
        fs::remove_all(work);
        return 0;
    }
    auto large = work + "/large.bin";
    {
        std::ofstream out(large, std::ios::binary);
        std::vector<char> chunk(1 << 20);
        for (std::size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>(i * 7 + 3);
        for (int i = 0; i < 1024; ++i)
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    auto small = work + "/small";
    fs::create_directories(small);
    std::string block(4096, 's');
    for (int i = 0; i < 10000; ++i)
        std::ofstream(small + "/file-" + std::to_string(i), std::ios::binary) << block;
    ::sync();

    std::printf("copy_bench in %s\n", work.c_str());
    compare("1 GiB file (cp)", { large }, work, false, 1.05);
    compare("10,000 files of 4 KiB (cp -r)", { small }, work, true, 1.3);
    std::vector<std::string> selected;
    for (int i = 0; i < 10000; ++i)
        selected.push_back(small + "/file-" + std::to_string(i));
    compare("10,000 selected files (cp)", selected, work, false, 1.3);
    measure_stops_on_a_slow_device(work);
    fs::remove_all(work);
    return 0;
}

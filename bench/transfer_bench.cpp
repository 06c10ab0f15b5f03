// Times copy transfers between a local sshd on 127.0.0.1 and the local disk, run as a job runs
// them (run_transfer on an io_context of its own): a 1 GiB random file down and up, and a folder
// of 10,000 files of 4 KiB down, against OpenSSH's `sftp -b` get, put and get -r of the same
// files in the same run. Both sides are held to one cipher (aes128-gcm@openssh.com, or the one
// KORVEL_BENCH_CIPHER names) by the server. Prints the times and the ratios of the rates (the
// targets: at least 0.9 × for the large file, 0.8 × for the small files). Needs root for the
// test sshd, as the tests do.
// Usage: korvel_transfer_bench [folder for the files] (default: a new folder under $TMPDIR or /tmp)
#include "bench/support/bench_server.h"
#include "core/local/local_fs.h"
#include "core/transfer/transfer.h"
#include "tests/support/async.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace korvel;
namespace fs = std::filesystem;

constexpr std::size_t large_size = std::size_t { 1 } << 30;
constexpr int small_count = 10'000;
constexpr std::size_t small_size = 4096;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

[[noreturn]] void fail(std::string const& what)
{
    std::fprintf(stderr, "transfer_bench: %s\n", what.c_str());
    std::exit(1);
}

void write_random(std::string const& path, std::size_t size, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint64_t> block(1 << 17);
    for (std::size_t written = 0; written < size;) {
        for (auto& word : block)
            word = random();
        auto bytes = std::min(size - written, block.size() * sizeof(std::uint64_t));
        out.write(reinterpret_cast<char const*>(block.data()), static_cast<std::streamsize>(bytes));
        written += bytes;
    }
}

void report(char const* what, double ours, double theirs, double target)
{
    std::printf("%-28s ours %7.2f s   sftp %7.2f s   rate ratio %.2f (target at least %.1f)\n", what, ours, theirs,
        ours > 0 ? theirs / ours : 0.0, target);
}

}

int main(int argc, char** argv)
{
    if (!test::Sshd::can_run()) {
        std::printf("skipped: %s\n", test::Sshd::why_not().c_str());
        return 0;
    }
    // KORVEL_BENCH_CIPHER holds both sides to another cipher, chacha20-poly1305@openssh.com say,
    // which a server left to its defaults negotiates with either client.
    auto const* cipher = std::getenv("KORVEL_BENCH_CIPHER");
    bench::BenchServer sshd({ std::string("Ciphers ") + (cipher ? cipher : "aes128-gcm@openssh.com") });
    auto const& home = sshd.home();
    auto port = std::to_string(sshd.port());

    bench::FilesFolder files(argc, argv);
    auto const& base = files.path();
    for (auto folder : { "/server", "/server/up", "/local", "/openssh" })
        fs::create_directories(base + folder);
    std::printf("making a 1 GiB file and %d files of 4 KiB under %s...\n", small_count, base.c_str());
    write_random(base + "/server/large.bin", large_size, 1);
    fs::create_directories(base + "/server/small");
    for (int i = 0; i < small_count; ++i)
        write_random(base + "/server/small/file_" + std::to_string(i) + ".bin", small_size, 2 + i);

    auto server = sshd.connect();
    auto disk = std::make_shared<LocalFs>();
    auto remote_at = [&](std::string const& path) { return sshd.root() + path; };

    auto openssh = [&](std::string const& commands) {
        std::ofstream(home + "/batch") << commands;
        auto start = Clock::now();
        if (!test::run_quietly({ "/usr/bin/sftp", "-q", "-b", home + "/batch", "-P", port, "-i", home + "/.ssh/id_ed25519",
                "-o", "UserKnownHostsFile=" + home + "/.ssh/known_hosts", "-o", "BatchMode=yes", "root@127.0.0.1" }))
            fail("sftp -b failed: " + commands);
        return seconds_since(start);
    };

    auto ours_down = bench::timed_transfer(server, disk, ops::JobKind::Copy, { remote_at(base + "/server/large.bin") }, base + "/local");
    auto theirs_down = openssh("get " + base + "/server/large.bin " + base + "/openssh/large.bin\n");
    auto ours_up = bench::timed_transfer(disk, server, ops::JobKind::Copy, { base + "/local/large.bin" }, remote_at(base + "/server/up"));
    fs::create_directories(base + "/server/up-openssh");
    auto theirs_up = openssh("put " + base + "/local/large.bin " + base + "/server/up-openssh/large.bin\n");
    auto ours_small = bench::timed_transfer(server, disk, ops::JobKind::Copy, { remote_at(base + "/server/small") }, base + "/local");
    auto theirs_small = openssh("get -r " + base + "/server/small " + base + "/openssh/small\n");

    std::printf("\ncipher: %s on both\n", cipher ? cipher : "aes128-gcm@openssh.com");
    report("1 GiB from the server", ours_down, theirs_down, 0.9);
    report("1 GiB to the server", ours_up, theirs_up, 0.9);
    report("10,000 × 4 KiB from the server", ours_small, theirs_small, 0.8);
    return 0;
}

// Times list_dir of a 100,000-entry folder on a server through dispatch_command (listing,
// sorting and JSON) against OpenSSH's `sftp` running `ls -l` on the same folder, and remote_fetch
// of a 256 MiB file against `sftp` get, both against one sshd on 127.0.0.1 in the same run.
// Prints the times and the ratios. Needs root (sshd with PermitRootLogin).
//
//   scripts/build bench && build/bench/bench/korvel_remote_bench

#include "app/commands/dispatch.h"
#include "app/remote/remote_state.h"
#include "bench/support/bench_folder.h"
#include "tests/support/sshd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace korvel;
using Clock = std::chrono::steady_clock;

constexpr int item_count = 100'000;
// 256 shifted by 20 bits is 268,435,456 bytes. It must stay a multiple of 1 MiB, because the file
// is written in whole blocks of that size.
constexpr std::size_t big_size = 256u << 20;
constexpr int rounds = 3;

// Runs a program found through PATH and waits for it. Returns its exit status, 127 when it could
// not be started, or -1 when it did not exit normally, such as after a signal.
int run(std::vector<std::string> argv, bool quiet = true)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        if (quiet) {
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        // The pointers refer to the strings in `argv`, which the child holds until execvp replaces
        // it; the list has to end with a null pointer.
        std::vector<char*> args;
        for (auto& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The application handle the commands need, without a window: events are dropped and reported as
// sent, and work for the main thread runs at once on the calling thread.
class QuietApp final : public shell::AppHandle {
public:
    explicit QuietApp(std::string cache) : m_cache(std::move(cache)) { }
    bool emit(std::string const&, Json) override { return true; }
    bool emit_to(std::string const&, std::string const&, Json) override { return true; }
    shell::Channel channel(std::string const&, std::uint64_t id) override { return shell::Channel(id, nullptr); }
    // There is no main loop here to hand the work to, so it is done before this returns.
    void post_main(std::function<void()> work) override { work(); }
    std::string cache_dir() const override { return m_cache; }

private:
    std::string m_cache;
};

// Turns the reply to a command into the value of a promise, so that `call` can wait for it. A
// promise can be set once, so one sink serves one successful reply.
class TextSink final : public shell::ReplySink {
public:
    explicit TextSink(std::promise<std::string>* done) : m_done(done) { }
    // Writes the JSON without indentation. The replace handler puts a substitute character where
    // text is not valid UTF-8; the strict default would throw.
    void deliver(bool ok, Json value) override { deliver_text(ok, value.dump(-1, ' ', false, Json::error_handler_t::replace)); }
    void deliver_text(bool ok, std::string text) override
    {
        // A failed command ends the run, so its time never enters a figure.
        if (!ok) {
            std::fprintf(stderr, "command failed: %s\n", text.c_str());
            std::exit(1);
        }
        m_done->set_value(std::move(text));
    }

private:
    // Not owned: the promise lives in `call`, which waits for the reply before it returns.
    std::promise<std::string>* m_done;
};

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Returns the shortest of the rounds in seconds, since other load on the machine can only add
// time.
template<typename Body>
double best_of(Body body)
{
    // Larger than any real time, so the first round always replaces it.
    double best = 1e100;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        body();
        best = std::min(best, seconds_since(start));
    }
    return best;
}

}

int main()
{
    if (::geteuid() != 0) {
        std::fprintf(stderr, "the remote benchmark needs root (sshd with PermitRootLogin)\n");
        return 1;
    }
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/korvel-remote-bench-XXXXXX";
    std::string root = ::mkdtemp(pattern);
    // The login uses a home made for this run. HOME is pointed at it and the agent's socket
    // variable is removed, so the user's own keys and known hosts take no part.
    auto home = root + "/home";
    std::filesystem::create_directories(home + "/.ssh");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("USER", "root", 1);
    ::unsetenv("SSH_AUTH_SOCK");

    korvel::test::Sshd server;
    // The key pair has to exist before its public half is authorized on the next line.
    run({ "ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", home + "/.ssh/id_ed25519" });
    server.authorize(home + "/.ssh/id_ed25519.pub");
    std::ofstream(home + "/.ssh/known_hosts") << server.known_hosts_line();

    std::printf("making %d items and a %zu MiB file...\n", item_count, big_size >> 20);
    auto folder = bench::make_folder(item_count);
    auto big = root + "/big.bin";
    {
        std::vector<char> block(1 << 20);
        // Multiplies first, then shifts, and keeps the low eight bits, which gives varied bytes
        // within the block. The same block is then written 256 times.
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 2654435761u >> 13);
        // The surrounding braces close the stream here, so the whole file is written out before
        // anything reads it.
        std::ofstream out(big, std::ios::binary);
        for (std::size_t written = 0; written < big_size; written += block.size())
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }

    auto port = std::to_string(server.port());
    // Ends with "-b" on purpose: `batch` appends the name of the command file right after it, and
    // then the destination.
    std::vector<std::string> sftp = { "sftp", "-q", "-P", port, "-o", "BatchMode=yes", "-o",
        "UserKnownHostsFile=" + home + "/.ssh/known_hosts", "-i", home + "/.ssh/id_ed25519", "-b" };
    // Runs one set of sftp commands through a batch file. Every call starts a new sftp process and
    // logs in again, and that is part of its time.
    auto batch = [&](std::string const& commands) {
        std::ofstream(root + "/batch") << commands;
        auto argv = sftp;
        argv.push_back(root + "/batch");
        argv.push_back("root@127.0.0.1");
        if (run(argv) != 0) {
            std::fprintf(stderr, "sftp failed: %s\n", commands.c_str());
            std::exit(1);
        }
    };

    // Declared before the state and the environment, which are both built from it, so it is
    // destroyed after them.
    QuietApp app(root + "/cache");
    std::filesystem::create_directories(root + "/cache");
    AppState state { std::make_shared<Watchers>(), std::make_shared<Jobs>(), std::make_shared<Terminals>(),
        std::make_shared<RemoteState>(AppPrompter::create(app), root + "/cache/remote", remote::sftp_connector()) };
    Runtime runtime;
    CommandEnvironment environment { app, state, runtime };
    // Makes a dispatched command synchronous: the sink fills the promise, and this thread waits on
    // the future. The sink holds the address of a local promise, which is valid because the call
    // does not return before the answer is there.
    auto call = [&](std::string const& name, Json args) {
        std::promise<std::string> done;
        auto future = done.get_future();
        shell::Request request { "main", name, std::move(args), shell::Reply(std::make_shared<TextSink>(&done)) };
        dispatch_command(request, environment);
        return future.get();
    };
    auto server_text = "sftp://root@127.0.0.1:" + port;
    // Connecting happens before the rounds, so the login is not part of the list_dir time.
    call("remote_connect", Json { { "url", server_text } });

    // The session stays connected between rounds, as it does in the program; sftp connects each time.
    auto list_args = Json { { "path", server_text + folder },
        { "sort", { { "key", "name" }, { "descending", false }, { "foldersFirst", true } } }, { "showHidden", false } };
    // Keeps the size of the last round's answer for the printed line.
    std::size_t answer_size = 0;
    auto ours_list = best_of([&] { answer_size = call("list_dir", list_args).size(); });
    auto their_list = best_of([&] { batch("ls -l " + folder + "\n"); });

    auto fetch_args = Json { { "path", server_text + big } };
    auto ours_fetch = best_of([&] {
        // Removes what the round before fetched, so each round starts with no copy in the cache.
        // The removal is inside the measured time.
        std::filesystem::remove_all(root + "/cache/remote");
        call("remote_fetch", fetch_args);
    });
    auto their_fetch = best_of([&] { batch("get " + big + " " + root + "/got.bin\n"); });

    // This ratio compares times, ours over theirs, so lower is better.
    std::printf("list_dir of %d entries: %.3f s (answer %zu bytes); sftp ls -l: %.3f s; ratio %.2f (target at most 1.0)\n",
        item_count, ours_list, answer_size, their_list, ours_list / their_list);
    double mib = static_cast<double>(big_size >> 20);
    // This one compares speeds, so the times are swapped and higher is better. For example, 0.50 s
    // against 0.45 s is 512 MiB/s against 569 MiB/s, a ratio of 0.90.
    std::printf("remote_fetch of %.0f MiB: %.3f s (%.0f MiB/s); sftp get: %.3f s (%.0f MiB/s); speed ratio %.2f (target at least 0.9)\n",
        mib, ours_fetch, mib / ours_fetch, their_fetch, mib / their_fetch, their_fetch / ours_fetch);

    // Stopped first, so the runtime's work has ended before the files it used are removed.
    runtime.stop();
    bench::remove_folder(folder);
    std::filesystem::remove_all(root);
    return 0;
}

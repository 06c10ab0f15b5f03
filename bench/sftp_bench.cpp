// Times Sftp against OpenSSH's sftp on one sshd at 127.0.0.1: download and upload of a 1 GiB
// random file (open_read and write_file against `sftp -b` get and put), first with both forced
// to aes128-gcm@openssh.com, then on their defaults; the list of a folder of 100,000 files
// against `ls -l` in sftp; and a folder of 10,000 links against one of 10,000 plain files.
// Prints rates and ratios. Needs root (sshd, PermitRootLogin). Never run by the tests.
// Usage: korvel_sftp_bench [folder for the files (default: $TMPDIR or /tmp)] [lists]
#include "core/remote/sftp/connect.h"
#include "tests/support/no_questions.h"
#include "tests/support/sshd.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace korvel;
using namespace korvel::remote;
using namespace korvel::remote::sftp;

namespace {

// 2 to the power of 30, or 1,073,741,824 bytes: exactly 1,024 blocks of the 1 MiB in which main
// writes it and the transfers move it.
constexpr std::size_t file_size = std::size_t { 1 } << 30;
constexpr int listed_files = 100000;
constexpr int linked_files = 10000;

// Marked noreturn, so callers can go on to use a result right after the check that calls this.
[[noreturn]] void fail(std::string const& what)
{
    std::fprintf(stderr, "sftp_bench: %s\n", what.c_str());
    std::exit(1);
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Runs a program and waits; true on exit status 0. Output goes to `output` ("" keeps it).
bool run(std::vector<std::string> arguments, std::string const& output = "/dev/null", bool background = false,
    pid_t* pid = nullptr)
{
    // The pointers refer to the strings in `arguments`, which is a copy of the caller's list and
    // lives until the child has started its program.
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        // Standard output and standard error go to the same file, which is emptied first.
        if (!output.empty()) {
            int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        // With nothing to read on standard input, a child cannot stop to wait for someone to type.
        // execv does not search PATH, so callers give full program paths.
        int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // A background child is not waited for: `pid` must then point to a variable, and the caller
    // takes over waiting for the child. True means only that it was forked.
    if (background) {
        *pid = child;
        return true;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A program that could not be started exits with 127 and so counts as failed, as does one
    // ended by a signal.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

using NoPrompter = test::NoQuestions;
using NoKeyring = test::EmptyKeyring;

// The tests' sshd on 127.0.0.1 with internal-sftp, and a home whose key and known host it accepts.
class Server {
public:
    // sshd is set up in the initializer list with its cipher choice already made. The body then
    // prepares the client's side: a key, its authorization and the known host.
    Server(std::string dir, std::optional<std::string> cipher)
        : m_dir(std::move(dir))
        , m_sshd(options(cipher))
    {
        auto home = m_dir + "/home";
        fs::create_directories(home + "/.ssh");
        // Several servers in one run share the same folder, so only the first makes the key and
        // the later ones find it there.
        if (!fs::exists(home + "/.ssh/id_ed25519")
            && !run({ "/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", home + "/.ssh/id_ed25519" }))
            fail("ssh-keygen failed");
        // Needed for each server, also when the key is an old one, because each Server object has
        // its own sshd.
        m_sshd.authorize(home + "/.ssh/id_ed25519.pub");
        // Opening the file empties it, so the line of an earlier server is replaced by that of the
        // current one.
        std::ofstream(home + "/.ssh/known_hosts") << m_sshd.known_hosts_line();
    }

    std::string home() const { return m_dir + "/home"; }
    std::uint16_t port() const { return m_sshd.port(); }
    std::string location(std::string const& path) const
    {
        return "sftp://root@127.0.0.1:" + std::to_string(port()) + path;
    }
    // The ciphers the server negotiated so far, one per connection.
    std::vector<std::string> ciphers() const
    {
        std::vector<std::string> found;
        auto log = m_sshd.log();
        // sshd logs a cipher for each direction; matching only client to server gives one entry
        // per connection. The results stay in the order of the log, which transfers() relies on.
        // The lines appear only if the log is detailed enough to hold them.
        std::regex line("kex: client->server cipher: (\\S+)");
        // The iterator keeps references to both the log text and the expression, so both are named
        // variables that outlive the loop.
        for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
            found.push_back((*it)[1]);
        return found;
    }

    // `sftp -b` with one batch of commands; its seconds.
    double openssh(std::string const& commands) const
    {
        std::ofstream(m_dir + "/batch") << commands;
        // The clock starts once the batch file is written. The time covers starting sftp, logging
        // in and the commands, whereas Korvel's transfers use a connection made beforehand.
        auto start = Clock::now();
        if (!run({ "/usr/bin/sftp", "-q", "-b", m_dir + "/batch", "-P", std::to_string(port()), "-i",
                home() + "/.ssh/id_ed25519", "-o", "UserKnownHostsFile=" + home() + "/.ssh/known_hosts", "-o",
                "BatchMode=yes", "root@127.0.0.1" }))
            fail("sftp -b failed: " + commands);
        return seconds_since(start);
    }

private:
    // Static because it runs in the constructor's initializer list, before the object is complete.
    static test::SshdOptions options(std::optional<std::string> const& cipher)
    {
        test::SshdOptions options;
        // The server then accepts no other cipher, which forces both clients onto it without
        // changing their own settings. Without a value the line is left out and the defaults are
        // negotiated.
        if (cipher)
            options.config.push_back("Ciphers " + *cipher);
        return options;
    }

    std::string m_dir;
    test::Sshd m_sshd;
};

template<typename T>
T block_on(boost::asio::awaitable<T> task);

// Wraps a task with a result into one without, as block_on can then spawn it detached and still
// get the result. Using an optional means T needs no default constructor.
template<typename T>
boost::asio::awaitable<void> store(std::optional<T>* out, boost::asio::awaitable<T> task)
{
    out->emplace(co_await std::move(task));
}

// Runs one task to its end on the calling thread, with an event loop of its own for each call, and
// returns its result.
template<typename T>
T block_on(boost::asio::awaitable<T> task)
{
    boost::asio::io_context io;
    std::optional<T> out;
    boost::asio::co_spawn(io, store(&out, std::move(task)), boost::asio::detached);
    // Returns when the loop has no work left, and by then store() has filled `out`. Without this
    // call the spawned task would never start.
    io.run();
    return std::move(*out);
}

std::shared_ptr<Sftp> connect(Server const& server)
{
    // Static because the limits hold only a pointer to it, so it stays valid after this function
    // returns.
    static NoKeyring keyring;
    ConnectLimits limits;
    limits.keyring = &keyring;
    auto url = RemoteUrl::parse(server.location("")).value();
    auto sftp = block_on(sftp_connect(LoginSettings { server.home(), true, true }, url, std::make_shared<NoPrompter>(),
        limits));
    if (sftp.is_error())
        fail(sftp.error().message());
    return sftp.release_value();
}

// Downloads to a local file, as sftp's get does.
boost::asio::awaitable<Result<void>> download(std::shared_ptr<Sftp> sftp, std::string location, std::string local)
{
    auto opened = co_await sftp->open_read(location);
    if (opened.is_error())
        co_return opened.release_error();
    auto reader = opened.release_value();
    int fd = ::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Reads and writes go in pieces of up to 1 MiB.
    std::vector<std::byte> buffer(1 << 20);
    for (;;) {
        // A read may fill only part of the buffer, so the count it returns decides how much is
        // written. A count of 0 marks the end of the file.
        auto got = co_await reader->read(buffer);
        if (got.is_error()) {
            ::close(fd);
            co_return got.release_error();
        }
        if (got.value() == 0)
            break;
        // A write that takes fewer bytes than asked, as on a full disk, also ends the program, so
        // a cut-off file is never timed as a success.
        if (::write(fd, buffer.data(), got.value()) != static_cast<ssize_t>(got.value()))
            fail("local write failed");
    }
    ::close(fd);
    co_return Result<void> { };
}

// The counterpart of download: reads the local file in blocks and passes each to the remote
// writer, waiting for one write before it reads the next block.
boost::asio::awaitable<Result<void>> upload(std::shared_ptr<Sftp> sftp, std::string local, std::string location)
{
    auto opened = co_await sftp->write_file(location);
    if (opened.is_error())
        co_return opened.release_error();
    auto writer = opened.release_value();
    int fd = ::open(local.c_str(), O_RDONLY);
    std::vector<std::byte> buffer(1 << 20);
    for (;;) {
        auto got = ::read(fd, buffer.data(), buffer.size());
        if (got <= 0)
            break;
        // Only the bytes just read are passed on, since the last block of a file may be shorter
        // than the buffer.
        auto written = co_await writer->write(std::span(buffer).first(static_cast<std::size_t>(got)));
        if (written.is_error()) {
            ::close(fd);
            co_return written.release_error();
        }
    }
    ::close(fd);
    // The outcome of closing the remote file becomes the outcome of the upload, so an error that
    // shows up only then is not lost.
    co_return co_await writer->shutdown();
}

// Turns a failed transfer into the end of the program, so no rate is worked out from it.
void check(Result<void> const& result)
{
    if (result.is_error())
        fail(result.error().message());
}

// Takes seconds and prints rates. As both sides move the same 1,024 MiB, the ratio of rates is the
// times swapped: 2.0 s against 1.8 s is 512 against 568.9 MiB/s, a ratio of 0.90.
void print_rates(char const* what, double ours, double theirs)
{
    double mib = static_cast<double>(file_size) / (1 << 20);
    std::printf("  %-9s Korvel %7.1f MiB/s   OpenSSH sftp %7.1f MiB/s   rate ratio %.2f (target >= 0.9)\n", what,
        mib / ours, mib / theirs, theirs / ours);
}

// Measures both directions for one cipher choice, on a server of its own. It expects source.bin in
// `dir` and leaves it there for the next call.
void transfers(std::string const& dir, std::optional<std::string> cipher)
{
    Server server(dir + "/server", cipher);
    auto source = dir + "/source.bin";
    // Declared after the server, so the connection is dropped before sshd goes. It must also come
    // before the first openssh() call, so that it is the first connection in the log.
    auto sftp = connect(server);

    // Each side twice, taking turns, and the better of the two: the machine's load comes and goes.
    double ours_down = 1e9, theirs_down = 1e9, ours_up = 1e9, theirs_up = 1e9;
    for (int turn = 0; turn < 2; ++turn) {
        auto start = Clock::now();
        // The server runs on this machine, so the same path names the source for the local side
        // and for the remote one.
        check(block_on(download(sftp, server.location(source), dir + "/ours.down")));
        ours_down = std::min(ours_down, seconds_since(start));
        theirs_down = std::min(theirs_down, server.openssh("get " + source + " " + dir + "/theirs.down\n"));

        start = Clock::now();
        check(block_on(upload(sftp, source, server.location(dir + "/ours.up"))));
        ours_up = std::min(ours_up, seconds_since(start));
        theirs_up = std::min(theirs_up, server.openssh("put " + source + " " + dir + "/theirs.up\n"));
    }
    // The times say nothing about completeness, so the sizes of Korvel's two results are compared
    // with the source. For OpenSSH the exit status is checked in openssh().
    if (fs::file_size(dir + "/ours.up") != file_size || fs::file_size(dir + "/ours.down") != file_size)
        fail("a transfer lost bytes");

    // The first connection is Korvel's and the second is the first sftp run. Later sftp runs add
    // entries that are not shown, and a question mark stands for one not found in the log.
    auto ciphers = server.ciphers();
    std::printf("%s: negotiated Korvel %s, OpenSSH sftp %s\n", cipher ? "forced cipher" : "default ciphers",
        ciphers.size() > 0 ? ciphers[0].c_str() : "?", ciphers.size() > 1 ? ciphers[1].c_str() : "?");
    print_rates("download", ours_down, theirs_down);
    print_rates("upload", ours_up, theirs_up);
    // Frees the 4 GiB of copies before the next round of transfers makes its own.
    for (auto name : { "ours.down", "theirs.down", "ours.up", "theirs.up" })
        fs::remove(dir + "/" + name);
}

// This process's CPU time, all threads.
double cpu_seconds()
{
    // Adds user and system time. Each comes as whole seconds and microseconds, so 1 s and 500,000
    // us become 1.5.
    rusage usage { };
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Lists one folder and returns the wall time in seconds. With `cpu` given, it also stores the
// processor time this process spent on the listing.
double time_list(std::shared_ptr<Sftp> const& sftp, std::string const& location, std::size_t expected,
    double* cpu = nullptr)
{
    auto cpu_start = cpu_seconds();
    auto start = Clock::now();
    auto listed = block_on(sftp->list(location));
    double took = seconds_since(start);
    if (cpu)
        *cpu = cpu_seconds() - cpu_start;
    if (listed.is_error())
        fail(listed.error().message());
    // A listing that misses items would look fast, so a wrong count ends the program.
    if (listed.value().size() != expected)
        fail("listed " + std::to_string(listed.value().size()) + " items, not " + std::to_string(expected));
    return took;
}

// Makes three folders, then compares Korvel with sftp on the large one, and links with plain files
// on the two smaller ones.
void listings(std::string const& dir)
{
    auto many = dir + "/many";
    auto plain = dir + "/plain";
    auto links = dir + "/links";
    for (auto const& folder : { many, plain, links })
        fs::create_directories(folder);
    // Each name takes 16 characters and a final zero, as in "/file_000042.txt". The leading slash
    // joins it to the folder.
    char name[32];
    for (int i = 0; i < listed_files; ++i) {
        std::snprintf(name, sizeof name, "/file_%06d.txt", i);
        // Creating the stream is enough to make an empty file; it is closed again at once.
        std::ofstream(many + name);
    }
    for (int i = 0; i < linked_files; ++i) {
        std::snprintf(name, sizeof name, "/file_%06d.txt", i);
        std::ofstream(plain + name);
        // Each link has the name of its file and points to it by absolute path, so both folders
        // list the same names and every link has an existing target.
        fs::create_symlink(plain + name, links + name);
    }

    Server server(dir + "/server", std::nullopt);
    auto sftp = connect(server);
    time_list(sftp, server.location(many), listed_files); // Warm the server's caches alike.
    double ours = time_list(sftp, server.location(many), listed_files);
    double theirs = server.openssh("ls -l " + many + "\n");
    std::printf("list of %d files: Korvel %.3f s, OpenSSH sftp ls -l %.3f s, ratio %.2f (target <= 1.0)\n",
        listed_files, ours, theirs, ours / theirs);

    // The result is dropped: this run only warms up the plain folder before the timed one.
    time_list(sftp, server.location(plain), linked_files);
    double plain_cpu = 0;
    double plain_time = time_list(sftp, server.location(plain), linked_files, &plain_cpu);
    double links_cpu = 0;
    double links_time = time_list(sftp, server.location(links), linked_files, &links_cpu);
    std::printf("list of %d links %.3f s against %d files %.3f s, ratio %.2f (target < 2)\n", linked_files,
        links_time, linked_files, plain_time, links_time / plain_time);
    // Where the time goes (perf record): the STATs all leave at once, but OpenSSH's sftp-server
    // takes one request per turn of its loop, so its answers come one at a time; Korvel's own CPU
    // is the smaller part of what each one adds.
    double added = (links_time - plain_time) / linked_files * 1e6;
    // Seconds per link, turned into microseconds. If the links took 0.30 s and the files 0.10 s,
    // each link added 0.20 / 10,000 = 20 us; with 0.05 s more processor time, 5 us of that was the
    // client's.
    double client = (links_cpu - plain_cpu) / linked_files * 1e6;
    std::printf("  each link's STAT added %.1f us, %.1f us of it Korvel's CPU (all threads); the rest is the\n"
                "  server answering one request per turn of its loop\n",
        added, client);
}

}

int main(int argc, char** argv)
{
    // "lists" as the second argument skips the transfers.
    bool lists_only = argc > 2 && std::string(argv[2]) == "lists";
    if (::geteuid() != 0)
        fail("needs root: it runs sshd with PermitRootLogin");
    // An empty TMPDIR counts as unset. A folder given on the command line goes before both.
    char const* tmp = std::getenv("TMPDIR");
    std::string base = argc > 1 ? argv[1] : (tmp && *tmp ? tmp : "/tmp");
    // The process id gives each run its own folder, which is removed as a whole at the end.
    auto dir = base + "/korvel-sftp-bench-" + std::to_string(::getpid());
    fs::create_directories(dir);

    if (!lists_only) {
        // The fixed seed gives the same bytes in every run, and random data leaves nothing for
        // compression to gain.
        std::mt19937_64 random(42);
        std::ofstream out(dir + "/source.bin", std::ios::binary);
        // 131,072 words of 8 bytes make 1 MiB, so the loop below ends exactly at file_size after
        // 1,024 blocks.
        std::vector<std::uint64_t> block(1 << 17);
        for (std::size_t done = 0; done < file_size; done += block.size() * 8) {
            for (auto& word : block)
                word = random();
            out.write(reinterpret_cast<char const*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
        // The stream is still in scope during the transfers, so it has to be closed by hand;
        // otherwise the last bytes could still be in its buffer when the file is read.
        out.close();
        transfers(dir, std::string("aes128-gcm@openssh.com"));
        transfers(dir, std::nullopt);
    }
    listings(dir);
    fs::remove_all(dir);
    return 0;
}

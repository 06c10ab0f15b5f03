/*
 * Spawns a program with posix_spawnp, gathers its two output streams through pipes, and reaps it.
 * run_tool first prepares the file actions, signal attributes, arguments and environment, then
 * spawns, closes its own copies of the write ends, reads both pipes in one poll loop and finally
 * waits for the child. Reading both together matters: a child blocked on a full error pipe would
 * never finish if only standard output were being read. The raw bytes become text after the last
 * read, so a character split between two chunks stays intact.
 */
#include "core/util/process.h"

#include "core/util/fd.h"
#include "core/util/utf8.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvel {

namespace {

// The pair holds the read end first, then the write end. O_CLOEXEC is set in the same call, so a
// program started meanwhile on another thread does not keep the pipe open.
Result<std::pair<Fd, Fd>> make_pipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return Error::other(std::string("Could not make a pipe: ") + std::strerror(errno));
    return std::pair { Fd(fds[0]), Fd(fds[1]) };
}

std::vector<std::string> merged_environment(std::vector<std::string> const& extra)
{
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        bool replaced = false;
        for (auto const& item : extra) {
            // The name is compared with its "=" included, so an extra "PATH=/opt" replaces
            // "PATH=/bin" but leaves "PATHEXT=x" in.
            if (item.compare(0, equals + 1, text.substr(0, equals + 1)) == 0)
                replaced = true;
        }
        if (!replaced)
            result.emplace_back(text);
    }
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

// The result points into `items`, which must outlive it and stay unchanged; the closing null marks
// the end of the list.
std::vector<char*> pointers(std::vector<std::string>& items)
{
    std::vector<char*> result;
    for (auto& item : items)
        result.push_back(item.data());
    result.push_back(nullptr);
    return result;
}

}

Result<ToolOutput> run_tool(std::vector<std::string> const& argv, ToolOptions const& options)
{
    if (argv.empty())
        return Error::other("No program was named");

    auto out_pipe = TRY(make_pipe());
    auto err_pipe = TRY(make_pipe());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe.second.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe.second.get(), 2);
    // The child carries these out in the order they were added, so the pipes must be copied to 1
    // and 2 before everything from 3 up is closed.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (options.working_directory)
        posix_spawn_file_actions_addchdir_np(&actions, options.working_directory->c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Ignored signals and the signal mask survive exec, so the child is given the default action
    // for these two and an empty mask, whatever this process has set.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> arguments(argv);
    auto argument_pointers = pointers(arguments);
    auto environment = merged_environment(options.environment);
    auto environment_pointers = pointers(environment);

    pid_t pid = 0;
    int spawn_error = ::posix_spawnp(&pid, arguments[0].c_str(), &actions, &attributes,
        argument_pointers.data(), environment_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // While this process held a write end, the pipe would never report its end and the loop below
    // would keep waiting.
    out_pipe.second.reset();
    err_pipe.second.reset();
    if (spawn_error != 0)
        return Error::other("Could not start " + lossy_utf8(argv[0]) + ": " + std::strerror(spawn_error));

    ToolOutput output;
    std::string raw_out;
    std::string raw_err;
    // A fixed point in time, so output that arrives in pieces does not extend the limit; each pass
    // waits only for what is left.
    auto deadline = options.timeout
        ? std::optional(std::chrono::steady_clock::now() + *options.timeout)
        : std::nullopt;
    bool timed_out = false;
    pollfd fds[2] = { { out_pipe.first.get(), POLLIN, 0 }, { err_pipe.first.get(), POLLIN, 0 } };
    int open_count = 2;
    char buffer[16384];
    while (open_count > 0) {
        int wait_ms = -1;
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                timed_out = true;
                ::kill(pid, SIGKILL);
                break;
            }
            wait_ms = static_cast<int>(left.count());
        }
        int ready = ::poll(fds, 2, wait_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            // A hang-up also sets revents; reading on then yields what is still in the pipe and at
            // last 0.
            auto count = ::read(fds[i].fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                // poll skips negative descriptors, so the other stream can still be read to its
                // end.
                fds[i].fd = -1;
                --open_count;
                continue;
            }
            (i == 0 ? raw_out : raw_err).append(buffer, static_cast<std::size_t>(count));
        }
    }

    int status = 0;
    // Reaps the child after a kill as well, so that no zombie stays behind.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (timed_out)
        return Error::other(lossy_utf8(argv[0]) + " did not finish in time");
    if (WIFSIGNALED(status)) {
        output.signalled = true;
        // A tool ended by SIGSEGV, signal 11, gives 139.
        output.status = 128 + WTERMSIG(status);
    } else {
        output.status = WEXITSTATUS(status);
    }
    output.out = lossy_utf8(raw_out);
    output.err = lossy_utf8(raw_err);
    return output;
}

}

#include "app/native/spawn_detached.h"

#include "core/util/fd.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace korvel::native {

namespace {

// The program's path: as given when it holds a "/", else the first executable on PATH.
std::string find_program(std::string const& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    char const* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        auto colon = dirs.find(':');
        auto dir = dirs.substr(0, colon);
        std::string candidate = std::string(dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            return { };
        dirs.remove_prefix(colon + 1);
    }
}

// Where the grandchild failed, written to its parent through the pipe.
struct StartFailure {
    enum class Step : int { ChangeFolder, Exec } step;
    int error;
};

// In the forked child, before the exec: the program starts as from a shell, holding back and
// ignoring nothing that this program or the thread that starts it does (a worker thread holds
// SIGINT and SIGTERM; GIO ignores SIGPIPE). Only calls that are safe after a fork.
void reset_signals()
{
    struct sigaction default_action { };
    default_action.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void report_failure(int pipe, StartFailure::Step step)
{
    StartFailure failure { step, errno };
    auto ignored = ::write(pipe, &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
}

}

Result<void> spawn_detached(std::vector<std::string> const& argv, std::string const& folder)
{
    auto program = find_program(argv.front());
    if (program.empty())
        return Error::other(argv.front() + ": " + std::strerror(ENOENT));
    std::vector<char*> args;
    for (auto const& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    // The grandchild reports a failed start through this pipe; a successful exec closes it.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return Error::other(std::strerror(errno));
    Fd read_end(ends[0]);
    Fd write_end(ends[1]);

    pid_t child = ::fork();
    if (child < 0)
        return Error::other(std::strerror(errno));
    if (child == 0) {
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild != 0)
            ::_exit(grandchild < 0 ? 1 : 0);
        reset_signals();
        // A folder that cannot be entered fails the start: never our own working folder instead.
        if (::chdir(folder.c_str()) != 0)
            report_failure(ends[1], StartFailure::Step::ChangeFolder);
        ::execv(program.c_str(), args.data());
        report_failure(ends[1], StartFailure::Step::Exec);
    }
    write_end.reset();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    StartFailure failure { };
    ssize_t got;
    do {
        got = ::read(read_end.get(), &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        auto const& what = failure.step == StartFailure::Step::ChangeFolder ? folder : program;
        return Error::other(what + ": " + std::strerror(failure.error));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Error::other("Launcher \"" + program + "\" failed with exit status "
            + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)));
    return { };
}

}

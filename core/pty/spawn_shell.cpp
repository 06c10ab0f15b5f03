#include "core/pty/spawn_shell.h"

#include "core/pty/pidfd.h"
#include "core/util/scope_guard.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

namespace korvel::pty {

namespace {

Error spawn_failure(std::string const& program, int code)
{
    return Error::other(program + ": " + IoError::from_errno(code).description());
}

std::vector<char*> pointers_to(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}

Result<ChildProcess> spawn_on_terminal(std::string const& slave_path, ShellCommand const& command)
{
    posix_spawnattr_t attributes;
    if (int code = ::posix_spawnattr_init(&attributes); code != 0)
        return spawn_failure(command.shell.program, code);
    ScopeGuard attributes_guard([&] { ::posix_spawnattr_destroy(&attributes); });

    // We ignore SIGPIPE; a shell that inherited that would break every pipeline it runs.
    sigset_t every_signal;
    sigfillset(&every_signal);
    sigset_t no_signal;
    sigemptyset(&no_signal);
    ::posix_spawnattr_setsigdefault(&attributes, &every_signal);
    ::posix_spawnattr_setsigmask(&attributes, &no_signal);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    posix_spawn_file_actions_t actions;
    if (int code = ::posix_spawn_file_actions_init(&actions); code != 0)
        return spawn_failure(command.shell.program, code);
    ScopeGuard actions_guard([&] { ::posix_spawn_file_actions_destroy(&actions); });

    // The first terminal a session leader opens without O_NOCTTY becomes its controlling terminal.
    int added = ::posix_spawn_file_actions_addopen(&actions, 0, slave_path.c_str(), O_RDWR, 0);
    if (added == 0)
        added = ::posix_spawn_file_actions_adddup2(&actions, 0, 1);
    if (added == 0)
        added = ::posix_spawn_file_actions_adddup2(&actions, 0, 2);
    // Nothing of ours (another terminal's master, a server socket, the page's connection) leaks
    // into the shell, even a descriptor someone forgot to mark close-on-exec.
    if (added == 0)
        added = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (added == 0)
        added = ::posix_spawn_file_actions_addchdir_np(&actions, command.working_folder.c_str());
    if (added != 0)
        return spawn_failure(command.shell.program, added);

    std::vector<std::string> arguments { command.shell.program };
    arguments.insert(arguments.end(), command.shell.arguments.begin(), command.shell.arguments.end());
    std::vector<std::string> environment = command.environment;
    auto argv = pointers_to(arguments);
    auto envp = pointers_to(environment);

    pid_t pid = 0;
    // glibc reports a failed exec of the child as posix_spawn's own error.
    if (int code = ::posix_spawn(&pid, command.shell.program.c_str(), &actions, &attributes, argv.data(), envp.data());
        code != 0)
        return spawn_failure(command.shell.program, code);

    // Nobody but us reaps this child, so the pid still names it here.
    Fd pidfd(::pidfd_open(pid, 0));
    if (!pidfd) {
        int code = errno;
        // Still unreaped, so this pid cannot belong to anyone else yet.
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return spawn_failure(command.shell.program, code);
    }
    return ChildProcess(pid, std::move(pidfd));
}

}

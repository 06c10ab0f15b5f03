#include "core/pty/start_shell.h"

#include "core/pty/pseudo_terminal.h"
#include "core/pty/spawn_shell.h"

#include <cerrno>
#include <csignal>
#include <sys/eventfd.h>

namespace korvel::pty {

Result<StartedShell> start_shell(ShellStart const& start)
{
    auto terminal = TRY(open_pseudo_terminal(start.cols, start.rows));
    // Taken before the shell starts, so a failure here leaves no child to clean up.
    auto reader = TRY(duplicate_descriptor(terminal.master.get()));
    auto writer = TRY(duplicate_descriptor(terminal.master.get()));
    Fd released(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!released)
        return Error::other(IoError::from_errno(errno).description());
    auto released_for_reader = TRY(duplicate_descriptor(released.get()));

    std::optional<Error> last_failure;
    for (auto const& candidate : start.candidates) {
        auto child = spawn_on_terminal(terminal.slave_path,
            ShellCommand { candidate, start.environment, start.working_folder });
        if (child.is_error()) {
            last_failure = child.release_error();
            continue;
        }
        // The shell holds its own slave now; ours would keep the output open after it ends.
        terminal.slave.reset();
        auto started = child.release_value();
        auto pid = static_cast<std::uint32_t>(started.pid());
        auto killer = duplicate_descriptor(started.pidfd());
        if (killer.is_error()) {
            // Without a killer nobody could end this shell: end it now and reap it.
            (void)Killer::send_through_pidfd(started.pidfd(), SIGKILL);
            (void)started.wait();
            return killer.release_error();
        }
        auto pty = std::make_shared<Pty>(pid, std::move(terminal.master), std::move(writer),
            Killer(killer.release_value(), start.send_signal), std::move(released));
        return StartedShell { std::move(started), std::move(reader), std::move(pty), std::move(released_for_reader) };
    }
    if (last_failure)
        return std::move(*last_failure);
    return Error::other("no shell found");
}

}

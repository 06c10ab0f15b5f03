#pragma once

#include "core/error/result.h"
#include "core/pty/killer.h"
#include "core/pty/terminal_input.h"
#include "core/util/fd.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::pty {

// One running shell on a pseudo-terminal. Shared by reference counting; the last reference hangs
// up the shell and closes the terminal's handles. The output side belongs to the session's reader.
class Pty {
public:
    // `master` is the non-blocking master, `writer` a duplicate of it. `released` is an eventfd
    // that turns readable when this object is dropped.
    Pty(std::optional<std::uint32_t> pid, Fd master, Fd writer, Killer killer, Fd released);
    // Hangs up the shell, closes the master, the writer and the pidfd, in that order, and then
    // tells the output's reader through `released`: the reader's own copy of the master must go
    // too, or the terminal stays open and a shell that missed its SIGHUP never ends.
    ~Pty();
    Pty(Pty const&) = delete;
    Pty& operator=(Pty const&) = delete;

    std::optional<std::uint32_t> pid() const { return m_pid; }

    // The shell's own current folder; none once it has ended, or when the folder is gone, empty
    // or not UTF-8.
    std::optional<std::string> cwd() const;

    // True while the shell itself holds the terminal's foreground, false while a job does (or the
    // pid is unknown), none when the terminal has no foreground group.
    std::optional<bool> idle() const;

    // Ends the input (waiting and later writes fail), then SIGHUP to the shell; a shell already
    // gone is ignored.
    void kill();

    // Writes all of `bytes`, waiting while the terminal is full; concurrent writes never
    // interleave. Fails with "The terminal is not accepting input: {}".
    Result<void> write(std::string_view bytes);

    // Puts `bytes` in the session's input buffer, which its input thread writes to the terminal
    // in order as the shell reads, and answers at once (TerminalInput::send).
    Result<void> send(std::string bytes);

    // Fails with Other and the system's text.
    Result<void> resize(std::uint16_t cols, std::uint16_t rows);

private:
    std::optional<std::uint32_t> m_pid;

    mutable std::mutex m_master_lock;
    Fd m_master;

    // Its lock is its own.
    std::shared_ptr<TerminalInput> m_writer;

    mutable std::mutex m_killer_lock;
    Killer m_killer;

    Fd m_released;
};

}

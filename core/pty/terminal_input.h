#pragma once

#include "core/error/result.h"
#include "core/util/fd.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace korvel::pty {

// The input side of a terminal: the master's single writer. What is typed waits for the shell in
// a bounded buffer of the session's own, which a thread of the session's own writes to the
// terminal in order as the shell reads: no caller ever waits for the shell.
class TerminalInput : public std::enable_shared_from_this<TerminalInput> {
public:
    // How many bytes may wait for a shell that reads nothing before more are refused.
    static constexpr std::size_t buffer_bound = 256 * 1024;

    // `writer` must be non-blocking.
    static std::shared_ptr<TerminalInput> create(Fd writer, std::size_t bound = buffer_bound);
    ~TerminalInput();

    // Writes all of `bytes`, waiting while the terminal is full, under the writer's lock so that
    // concurrent writes never interleave. Fails with "The terminal is not accepting input: {}".
    Result<void> write(std::string_view bytes);

    // Puts `bytes` in the buffer, behind what waits there, and answers at once. Fails when the
    // terminal is closed or gone, and when the bytes waiting have reached the bound: the shell is
    // not reading. A write larger than the bound is taken whole while nothing waits.
    Result<void> send(std::string bytes);

    // Drops what waits, ends a waiting write, fails every later one, stops the input thread and
    // closes the writer.
    void close();

    // The bytes sent that the terminal has not taken yet.
    std::size_t waiting() const;

    TerminalInput(Fd writer, std::size_t bound);

private:
    void run();

    std::mutex m_writer_lock;
    Fd m_writer;
    Fd m_closing; // An eventfd that wakes a waiting write when the session is released.

    std::size_t m_bound;
    mutable std::mutex m_queue_lock;
    std::condition_variable m_queue_ready;
    std::deque<std::string> m_queue;
    std::size_t m_waiting { 0 }; // Bytes queued or under way, not yet taken by the terminal.
    bool m_closed { false };
    std::optional<Error> m_broken; // Why the terminal stopped taking input, once it has.
    std::thread m_thread;
};

}

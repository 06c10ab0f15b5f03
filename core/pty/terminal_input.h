#pragma once

#include "core/error/result.h"
#include "core/util/fd.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace korvel::pty {

// The input side of a terminal: the master's single writer. Writes wait for the shell to read
// without blocking anyone else's thread: `write_later` queues them for a thread of the session's
// own, which keeps them in order.
class TerminalInput : public std::enable_shared_from_this<TerminalInput> {
public:
    using WriteDone = std::function<void(Result<void>)>;

    // `writer` must be non-blocking.
    static std::shared_ptr<TerminalInput> create(Fd writer);
    ~TerminalInput();

    // Writes all of `bytes`, waiting while the terminal is full, under the writer's lock so that
    // concurrent writes never interleave. Fails with "The terminal is not accepting input: {}".
    Result<void> write(std::string_view bytes);

    // Queues `bytes`; the input thread writes them and then calls `done` on that thread.
    void write_later(std::string bytes, WriteDone done);

    // Ends a waiting write, fails every later one, stops the input thread and closes the writer.
    void close();

    // How many queued writes are not done yet, the one being written included.
    std::size_t unfinished() const;

    explicit TerminalInput(Fd writer);

private:
    struct PendingWrite {
        std::string bytes;
        WriteDone done;
    };
    void run();

    std::mutex m_writer_lock;
    Fd m_writer;
    Fd m_closing; // An eventfd that wakes a waiting write when the session is released.

    mutable std::mutex m_queue_lock;
    std::condition_variable m_queue_ready;
    std::deque<PendingWrite> m_queue;
    bool m_writing { false };
    bool m_closed { false };
    std::thread m_thread;
};

}

#include "app/terminal/terminal_threads.h"

#include "core/pty/utf8_stream.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <unistd.h>

namespace korvel {

namespace {

constexpr std::size_t read_size = 16384;
// How long the exit waits for output still in the terminal, such as a background job's.
constexpr auto output_grace = std::chrono::milliseconds(500);

}

void pty_reader(Fd reader, Fd released, std::shared_ptr<TerminalSink> sink, std::promise<void> done)
{
    char buffer[read_size];
    pty::Utf8Stream stream;
    bool is_released = false;
    for (;;) {
        ssize_t length = ::read(reader.get(), buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        // Once the session is dropped and what is left has been read, this copy of the master is
        // the last: closing it hangs the terminal up, which ends a shell that missed its SIGHUP.
        if (length < 0 && errno == EAGAIN && is_released)
            break;
        // The master is non-blocking, so that its writer never holds a thread; wait here instead.
        if (length < 0 && errno == EAGAIN) {
            pollfd ready[2] = { { reader.get(), POLLIN, 0 }, { released.get(), POLLIN, 0 } };
            (void)::poll(ready, 2, -1);
            is_released = ready[1].revents != 0;
            continue;
        }
        if (length <= 0)
            break;
        auto text = stream.push(std::string_view(buffer, static_cast<std::size_t>(length)));
        if (!text.empty())
            forward_terminal_output(*sink, TerminalEvent::output(std::move(text)));
    }
    // An incomplete character at the very end of the output is dropped with the stream.
    done.set_value();
}

void pty_waiter(std::shared_ptr<pty::ChildProcess> child, std::shared_ptr<TerminalSink> sink, std::future<void> reader_done)
{
    auto code = child->wait();
    auto ended = std::chrono::steady_clock::now();
    // Whatever ends this wait (the reader's signal, the time limit, a reader gone) is not looked at.
    (void)reader_done.wait_until(ended + output_grace);
    forward_terminal_output(*sink, TerminalEvent::exit(code));
}

}

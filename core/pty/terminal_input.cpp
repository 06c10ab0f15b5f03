#include "core/pty/terminal_input.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace korvel::pty {

namespace {

Error input_refused(std::string const& reason)
{
    return Error::other("The terminal is not accepting input: " + reason);
}

constexpr char const* closed_reason = "the terminal is closed";
constexpr char const* not_reading_reason = "its shell isn\u2019t reading what was typed.";
// What the input thread hands the terminal at a time, so that the bytes waiting go down as the
// shell reads a large write.
constexpr std::size_t piece_size = 16 * 1024;

bool hung_up(int fd)
{
    pollfd probe { fd, POLLOUT, 0 };
    return ::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLERR));
}

}

std::shared_ptr<TerminalInput> TerminalInput::create(Fd writer, std::size_t bound)
{
    return std::make_shared<TerminalInput>(std::move(writer), bound);
}

TerminalInput::TerminalInput(Fd writer, std::size_t bound)
    : m_writer(std::move(writer))
    , m_closing(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , m_bound(bound)
{
}

TerminalInput::~TerminalInput()
{
    close();
}

Result<void> TerminalInput::write(std::string_view bytes)
{
    std::lock_guard lock(m_writer_lock);
    if (!m_writer)
        return input_refused(closed_reason);
    // Linux keeps taking input after every holder of the slave side has closed it, until the
    // buffer is full; the hang-up flag tells that nobody will ever read it.
    if (hung_up(m_writer.get()))
        return input_refused(IoError::from_errno(EIO).description());
    while (!bytes.empty()) {
        ssize_t written = ::write(m_writer.get(), bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno != EAGAIN)
            return input_refused(IoError::from_errno(errno).description());
        // The terminal is full: wait until the shell reads, or until the session is released.
        pollfd waits[2] = { { m_writer.get(), POLLOUT, 0 }, { m_closing.get(), POLLIN, 0 } };
        if (::poll(waits, 2, -1) < 0 && errno != EINTR)
            return input_refused(IoError::from_errno(errno).description());
        if (waits[1].revents & POLLIN)
            return input_refused(closed_reason);
        if (waits[0].revents & (POLLHUP | POLLERR))
            return input_refused(IoError::from_errno(EIO).description());
    }
    return { };
}

Result<void> TerminalInput::send(std::string bytes)
{
    std::lock_guard lock(m_queue_lock);
    if (m_closed)
        return input_refused(closed_reason);
    if (m_broken)
        return *m_broken;
    // The writer stays open while the queue's lock is held and the input is not closed: close()
    // marks it closed under that lock before it closes the writer.
    if (hung_up(m_writer.get()))
        return input_refused(IoError::from_errno(EIO).description());
    if (m_waiting >= m_bound)
        return input_refused(not_reading_reason);
    // Started by the first write, so sessions nobody types into cost no thread. It holds its own
    // reference, so the buffer outlives whoever drops the session.
    if (!m_thread.joinable())
        m_thread = std::thread([self = shared_from_this()] { self->run(); });
    m_waiting += bytes.size();
    m_queue.push_back(std::move(bytes));
    m_queue_ready.notify_one();
    return { };
}

void TerminalInput::run()
{
    for (;;) {
        std::string next;
        {
            std::unique_lock lock(m_queue_lock);
            m_queue_ready.wait(lock, [&] { return m_closed || !m_queue.empty(); });
            // A write still waiting when the terminal closes is dropped, even where the kernel
            // would take its bytes now that the shell is gone: nobody will read them.
            if (m_closed)
                return;
            next = std::move(m_queue.front());
            m_queue.pop_front();
        }
        for (std::size_t at = 0; at < next.size(); at += piece_size) {
            auto piece = std::string_view(next).substr(at, piece_size);
            auto written = write(piece);
            std::lock_guard lock(m_queue_lock);
            if (m_closed)
                return;
            if (written.is_error()) {
                // The shell is gone: what waits would never be read.
                m_broken = written.release_error();
                m_queue.clear();
                m_waiting = 0;
                break;
            }
            m_waiting -= piece.size();
        }
    }
}

std::size_t TerminalInput::waiting() const
{
    std::lock_guard lock(m_queue_lock);
    return m_waiting;
}

void TerminalInput::close()
{
    std::thread thread;
    {
        std::lock_guard lock(m_queue_lock);
        m_closed = true;
        m_queue.clear();
        m_waiting = 0;
        thread = std::move(m_thread);
    }
    m_queue_ready.notify_all();
    std::uint64_t one = 1;
    (void)!::write(m_closing.get(), &one, sizeof one);
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
    std::lock_guard lock(m_writer_lock);
    m_writer.reset();
}

}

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

bool hung_up(int fd)
{
    pollfd probe { fd, POLLOUT, 0 };
    return ::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLERR));
}

}

std::shared_ptr<TerminalInput> TerminalInput::create(Fd writer)
{
    return std::make_shared<TerminalInput>(std::move(writer));
}

TerminalInput::TerminalInput(Fd writer)
    : m_writer(std::move(writer))
    , m_closing(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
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

void TerminalInput::write_later(std::string bytes, WriteDone done)
{
    std::unique_lock lock(m_queue_lock);
    if (m_closed) {
        lock.unlock();
        done(input_refused(closed_reason));
        return;
    }
    // Started by the first write, so sessions nobody types into cost no thread. It holds its own
    // reference: a `done` that drops the session's last one cannot pull the queue from under it.
    if (!m_thread.joinable())
        m_thread = std::thread([self = shared_from_this()] { self->run(); });
    m_queue.push_back({ std::move(bytes), std::move(done) });
    m_queue_ready.notify_one();
}

void TerminalInput::run()
{
    for (;;) {
        PendingWrite next;
        bool closed;
        {
            std::unique_lock lock(m_queue_lock);
            m_queue_ready.wait(lock, [&] { return m_closed || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            next = std::move(m_queue.front());
            m_queue.pop_front();
            closed = m_closed;
            m_writing = true;
        }
        // A write still waiting when the terminal closes fails, even where the kernel would take
        // its bytes now that the shell is gone: nobody will read them.
        auto result = closed ? Result<void>(input_refused(closed_reason)) : write(next.bytes);
        {
            std::lock_guard lock(m_queue_lock);
            m_writing = false;
        }
        next.done(std::move(result));
    }
}

std::size_t TerminalInput::unfinished() const
{
    std::lock_guard lock(m_queue_lock);
    return m_queue.size() + (m_writing ? 1 : 0);
}

void TerminalInput::close()
{
    std::thread thread;
    {
        std::lock_guard lock(m_queue_lock);
        m_closed = true;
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

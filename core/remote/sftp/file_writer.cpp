/*
 * Streams a file's bytes to the server without waiting for each WRITE to be answered. write hands
 * its bytes to queue, which cuts them into chunks of m_chunk bytes; send starts a WRITE at
 * m_offset and puts its reply slot at the back of m_in_flight. Slots are taken from the front, so
 * replies are noted in send order, and the first failure stays in m_failed and stops later sends.
 * flush and shutdown both go through drain, after which shutdown closes the handle.
 */
#include "core/remote/sftp/file_writer.h"

#include <algorithm>

namespace korvel::remote::sftp {

SftpFileWriter::SftpFileWriter(std::shared_ptr<Connection> connection, Handle handle, std::string server_path)
    : m_connection(std::move(connection)), m_handle(std::move(handle)), m_server_path(std::move(server_path))
{
    auto limit = m_connection->server_limits().write_length;
    // A limit of 0 sets no bound here. A limit of 16384 gives chunks of 16384 bytes, while 261120
    // leaves them at 32768.
    m_chunk = limit ? static_cast<std::uint32_t>(std::min<std::uint64_t>(write_chunk, limit)) : write_chunk;
}

SftpFileWriter::~SftpFileWriter()
{
    // shutdown sets m_closed before it closes the handle, so the handle is not closed a second
    // time here.
    if (!m_closed)
        close_detached(*m_connection, m_handle);
}

void SftpFileWriter::note(SftpResult<Packet> reply)
{
    auto status = status_reply(std::move(reply));
    if (status.is_error() && !m_failed)
        m_failed = sftp_error(m_server_path, status.failure());
}

void SftpFileWriter::take_ready()
{
    while (!m_in_flight.empty()) {
        // Stops at the first unanswered slot even if later ones are ready, which keeps the replies
        // in send order.
        auto reply = m_in_flight.front()->try_take();
        if (!reply)
            break;
        m_in_flight.pop_front();
        note(std::move(*reply));
    }
}

Async<void> SftpFileWriter::send(std::span<std::byte const> chunk)
{
    take_ready();
    while (!m_failed && m_in_flight.size() >= write_window) {
        auto slot = std::move(m_in_flight.front());
        m_in_flight.pop_front();
        auto reply = co_await slot->wait();
        note(std::move(reply));
    }
    if (m_failed)
        co_return *m_failed;
    m_in_flight.push_back(start_write(*m_connection, m_handle, m_offset, chunk));
    m_offset += chunk.size();
    co_return Result<void> { };
}

Async<void> SftpFileWriter::queue(std::span<std::byte const> buffer)
{
    while (!buffer.empty()) {
        // Whole chunks skip the gathering copy, but only while m_gathered is empty, or bytes would
        // go out of order. With 10000 bytes gathered, a chunk of 32768 and a buffer of 100000,
        // 22768 bytes complete the gathered chunk, two chunks go directly and 11696 stay gathered.
        if (m_gathered.empty() && buffer.size() >= m_chunk) {
            auto sent = co_await send(buffer.first(m_chunk));
            if (sent.is_error())
                co_return sent;
            buffer = buffer.subspan(m_chunk);
            continue;
        }
        auto take = std::min<std::size_t>(m_chunk - m_gathered.size(), buffer.size());
        m_gathered.append(reinterpret_cast<char const*>(buffer.data()), take);
        buffer = buffer.subspan(take);
        if (m_gathered.size() == m_chunk) {
            auto sent = co_await send(std::as_bytes(std::span(m_gathered)));
            if (sent.is_error())
                co_return sent;
            m_gathered.clear();
        }
    }
    co_return Result<void> { };
}

Async<std::size_t> SftpFileWriter::write(std::span<std::byte const> buffer)
{
    if (m_closed)
        co_return Error::other(m_server_path + ": the file is closed");
    // Picks up failures already answered, so that a write too small to send anything still reports
    // them.
    take_ready();
    if (m_failed)
        co_return *m_failed;
    auto queued = co_await queue(buffer);
    if (queued.is_error())
        co_return queued.release_error();
    co_return buffer.size();
}

Async<std::size_t> SftpFileWriter::write_vectored(std::span<std::span<std::byte const> const> buffers)
{
    std::size_t total = 0;
    for (auto buffer : buffers) {
        auto written = co_await write(buffer);
        if (written.is_error())
            co_return written;
        total += written.value();
    }
    co_return total;
}

Async<void> SftpFileWriter::drain()
{
    if (!m_gathered.empty() && !m_failed) {
        auto sent = co_await send(std::as_bytes(std::span(m_gathered)));
        m_gathered.clear();
        if (sent.is_error())
            co_return sent;
    }
    while (!m_in_flight.empty()) {
        auto slot = std::move(m_in_flight.front());
        m_in_flight.pop_front();
        auto reply = co_await slot->wait();
        note(std::move(reply));
    }
    if (m_failed)
        co_return *m_failed;
    co_return Result<void> { };
}

Async<void> SftpFileWriter::flush()
{
    if (m_closed)
        co_return Result<void> { };
    co_return co_await drain();
}

Async<void> SftpFileWriter::shutdown()
{
    if (m_closed)
        co_return Result<void> { };
    auto drained = co_await drain();
    // The handle goes whatever happened; a failure is reported after it.
    m_closed = true;
    auto closing = sftp::close(m_connection, m_handle);
    auto closed = co_await std::move(closing);
    // A failed WRITE takes precedence over a failed CLOSE in the result.
    if (drained.is_error())
        co_return drained;
    if (closed.is_error())
        co_return sftp_error(m_server_path, closed.failure());
    co_return Result<void> { };
}

}

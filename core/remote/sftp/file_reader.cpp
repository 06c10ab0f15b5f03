/*
 * Reads a remote file in sequence while keeping several READs under way. Each read first serves
 * bytes left from the last answer, then a stored failure or end of file, and only then waits for
 * the oldest chunk. The queue is kept in file order, so answers may arrive in any order. Nothing
 * here locks, so calls to read must not overlap.
 */
#include "core/remote/sftp/file_reader.h"

#include <algorithm>
#include <cstring>

namespace korvel::remote::sftp {

SftpFileReader::SftpFileReader(std::shared_ptr<Connection> connection, Handle handle, std::string server_path)
    : m_connection(std::move(connection)), m_handle(std::move(handle)), m_server_path(std::move(server_path))
{
    // A server limit of 16384 gives chunks of 16384 bytes; a limit above read_chunk, or none (0),
    // gives read_chunk.
    auto limit = m_connection->server_limits().read_length;
    m_chunk = limit ? static_cast<std::uint32_t>(std::min<std::uint64_t>(read_chunk, limit)) : read_chunk;
}

SftpFileReader::~SftpFileReader() { close_detached(*m_connection, m_handle); }

void SftpFileReader::top_up()
{
    // The chunk being awaited counts as held.
    if (m_in_flight.size() + 1 >= m_window)
        return;
    // With a window of 4 and an empty queue this asks for 3 more. The check above keeps the
    // unsigned subtraction from wrapping.
    auto count = m_window - 1 - m_in_flight.size();
    auto slots = start_reads(*m_connection, m_handle, m_next_offset, m_chunk, count);
    for (auto& slot : slots) {
        m_in_flight.push_back({ m_next_offset, m_chunk, std::move(slot) });
        m_next_offset += m_chunk;
    }
}

std::size_t SftpFileReader::give(std::span<std::byte> buffer)
{
    auto count = std::min(buffer.size(), m_held.size() - m_held_at);
    std::memcpy(buffer.data(), m_held.data() + m_held_at, count);
    m_held_at += count;
    return count;
}

Async<std::size_t> SftpFileReader::read(std::span<std::byte> buffer)
{
    if (buffer.empty())
        co_return std::size_t { 0 };
    if (m_held_at < m_held.size())
        co_return give(buffer);
    if (m_failed)
        co_return *m_failed;
    if (m_at_end)
        co_return std::size_t { 0 };

    if (m_in_flight.empty()) {
        m_in_flight.push_back({ m_next_offset, m_chunk, start_read(*m_connection, m_handle, m_next_offset, m_chunk) });
        m_next_offset += m_chunk;
    }
    auto front = std::move(m_in_flight.front());
    m_in_flight.pop_front();
    // Sent before the wait, so the later chunks travel while this one is awaited.
    top_up();
    auto reply = co_await front.slot->wait();
    auto data = data_reply(std::move(reply), front.length);
    if (data.is_error()) {
        m_failed = sftp_error(m_server_path, data.failure());
        m_in_flight.clear();
        co_return *m_failed;
    }
    // End of file (an empty answer counts as one): later chunks can only be past it.
    if (!data.value() || data.value()->size() == 0) {
        m_at_end = true;
        m_in_flight.clear();
        co_return std::size_t { 0 };
    }
    auto got = data.value()->size();
    m_held_at = data.value()->from;
    m_held = std::move(data.value()->bytes);
    if (got < front.length) {
        // A short answer: the rest of the chunk comes next.
        auto offset = front.offset + got;
        // If 20000 of 32768 bytes arrive for offset 65536, the other 12768 are asked for at 85536.
        // They go to the front, ahead of the later chunks.
        auto length = static_cast<std::uint32_t>(front.length - got);
        m_in_flight.push_front({ offset, length, start_read(*m_connection, m_handle, offset, length) });
    }
    if (m_window < read_window)
        ++m_window;
    co_return give(buffer);
}

}

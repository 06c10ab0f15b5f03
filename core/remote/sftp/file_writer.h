#pragma once

#include "core/remote/sftp/connection.h"
#include "core/remote/sftp/requests.h"
#include "core/vfs/vfs.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace korvel::remote::sftp {

// OpenSSH's sftp defaults: 64 WRITEs of 32 KiB in flight.
inline constexpr std::uint32_t write_chunk = 32 * 1024;
inline constexpr std::size_t write_window = 64;

// Writes one open remote file with WRITEs in flight: a write returns once its bytes are queued
// within the window (small writes are gathered into whole chunks first). The first WRITE that
// fails fails the next write, flush or shutdown; shutdown waits for every WRITE and for the
// CLOSE. Dropping it before shutdown sends CLOSE without waiting.
class SftpFileWriter final : public FileWriter {
public:
    SftpFileWriter(std::shared_ptr<Connection> connection, Handle handle, std::string server_path);
    ~SftpFileWriter() override;
    SftpFileWriter(SftpFileWriter const&) = delete;
    SftpFileWriter& operator=(SftpFileWriter const&) = delete;

    Async<std::size_t> write(std::span<std::byte const> buffer) override;
    Async<std::size_t> write_vectored(std::span<std::span<std::byte const> const> buffers) override;
    Async<void> flush() override;
    Async<void> shutdown() override;

private:
    // Takes the answers already there; the first failure is kept.
    void take_ready();
    // Sends one chunk, first waiting for the oldest WRITE while the window is full.
    Async<void> send(std::span<std::byte const> chunk);
    Async<void> queue(std::span<std::byte const> buffer);
    Async<void> drain();
    void note(SftpResult<Packet> reply);

    std::shared_ptr<Connection> m_connection;
    Handle m_handle;
    std::string m_server_path;
    std::uint32_t m_chunk;
    std::string m_gathered; // Bytes not yet sent, less than one chunk.
    std::deque<std::shared_ptr<ReplySlot>> m_in_flight;
    std::uint64_t m_offset { 0 };
    std::optional<Error> m_failed;
    bool m_closed { false };
};

}

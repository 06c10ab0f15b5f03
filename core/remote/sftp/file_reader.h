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

// OpenSSH's sftp defaults: 64 READs of 32 KiB in flight.
inline constexpr std::uint32_t read_chunk = 32 * 1024;
inline constexpr std::size_t read_window = 64;
// The window a reader starts with; it grows by one with every chunk the consumer takes, so a
// short read of a large file pulls little more than it uses.
inline constexpr std::size_t read_window_start = 4;

// Reads one open remote file ahead of its consumer with READs in flight, each answered in any
// order and delivered in file order; a short answer is asked again for the rest. It holds at most
// the window's chunks. Dropping it sends CLOSE without waiting.
class SftpFileReader final : public FileReader {
public:
    SftpFileReader(std::shared_ptr<Connection> connection, Handle handle, std::string server_path);
    ~SftpFileReader() override;
    SftpFileReader(SftpFileReader const&) = delete;
    SftpFileReader& operator=(SftpFileReader const&) = delete;

    Async<std::size_t> read(std::span<std::byte> buffer) override;

private:
    struct InFlight {
        std::uint64_t offset;
        std::uint32_t length;
        std::shared_ptr<ReplySlot> slot;
    };

    void top_up();
    std::size_t give(std::span<std::byte> buffer);

    std::shared_ptr<Connection> m_connection;
    Handle m_handle;
    std::string m_server_path;
    std::uint32_t m_chunk;
    std::size_t m_window { read_window_start };
    std::deque<InFlight> m_in_flight; // In file order.
    std::uint64_t m_next_offset { 0 };
    std::string m_held; // The answer being handed out, from m_held_at.
    std::size_t m_held_at { 0 };
    bool m_at_end { false };
    std::optional<Error> m_failed;
};

}

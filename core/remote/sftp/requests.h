#pragma once

// The requests of SFTP version 3 on one connection. Each `start_*` sends its request at once and
// answers the slot of its reply, so a caller can keep many in flight; each `*_reply` reads that
// reply. The coroutines send one request and await its answer.

#include "core/remote/sftp/connection.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::remote::sftp {

using Handle = std::string;

// An OK status, or the failure (a STATUS, or another packet: "Unexpected packet").
SftpResult<void> status_reply(SftpResult<Packet> reply);
SftpResult<Attributes> attributes_reply(SftpResult<Packet> reply);
SftpResult<Handle> handle_reply(SftpResult<Packet> reply);
// The names of one READDIR; nothing at the end of the folder.
SftpResult<std::optional<std::vector<Name>>> names_reply(SftpResult<Packet> reply);
// The bytes of one READ: those of `bytes` from `from` on.
struct DataChunk {
    std::string bytes;
    std::size_t from { 0 };
    std::size_t size() const { return bytes.size() - from; }
};
// The bytes of one READ of `asked` bytes; nothing at the end of the file. More bytes than asked
// for is a protocol fault.
SftpResult<std::optional<DataChunk>> data_reply(SftpResult<Packet> reply, std::uint32_t asked);

std::shared_ptr<ReplySlot> start_stat(Connection& connection, std::string_view path);
// STATs of many paths, leaving together; `all` waits for every answer with one wake-up.
struct StartedStats {
    std::vector<std::shared_ptr<ReplySlot>> slots;
    std::shared_ptr<ReplyCountdown> all;
};
StartedStats start_stats(Connection& connection, std::vector<std::string> const& paths);
std::shared_ptr<ReplySlot> start_readdir(Connection& connection, Handle const& handle);
std::shared_ptr<ReplySlot> start_read(Connection& connection, Handle const& handle, std::uint64_t offset,
    std::uint32_t length);
// READs of `count` consecutive chunks of `length` bytes from `offset`, leaving together.
std::vector<std::shared_ptr<ReplySlot>> start_reads(Connection& connection, Handle const& handle,
    std::uint64_t offset, std::uint32_t length, std::size_t count);
std::shared_ptr<ReplySlot> start_write(Connection& connection, Handle const& handle, std::uint64_t offset,
    std::span<std::byte const> data);

SftpAsync<Attributes> lstat(std::shared_ptr<Connection> connection, std::string path);
SftpAsync<Attributes> stat(std::shared_ptr<Connection> connection, std::string path);
// OPEN and OPENDIR count the handle against the server's limit; CLOSE gives it back.
SftpAsync<Handle> open(std::shared_ptr<Connection> connection, std::string path, std::uint32_t flags);
SftpAsync<Handle> opendir(std::shared_ptr<Connection> connection, std::string path);
SftpAsync<void> close(std::shared_ptr<Connection> connection, Handle handle);
// CLOSE without waiting for its answer.
void close_detached(Connection& connection, Handle const& handle);
SftpAsync<void> mkdir(std::shared_ptr<Connection> connection, std::string path, Attributes attributes);
SftpAsync<void> rmdir(std::shared_ptr<Connection> connection, std::string path);
SftpAsync<void> remove_file(std::shared_ptr<Connection> connection, std::string path);
SftpAsync<void> rename(std::shared_ptr<Connection> connection, std::string from, std::string to);
// rename(2) on the server, replacing what is at `to`: "posix-rename@openssh.com", where offered.
SftpAsync<void> posix_rename(std::shared_ptr<Connection> connection, std::string from, std::string to);
// REMOVE without waiting for its answer.
void remove_detached(Connection& connection, std::string const& path);
SftpAsync<void> setstat(std::shared_ptr<Connection> connection, std::string path, Attributes attributes);

}

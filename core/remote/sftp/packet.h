#pragma once

#include "core/error/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel::remote::sftp {

// SFTP version 3 packet types (draft-ietf-secsh-filexfer-02, as OpenSSH speaks it).
enum PacketType : std::uint8_t {
    fxp_init = 1,
    fxp_version = 2,
    fxp_open = 3,
    fxp_close = 4,
    fxp_read = 5,
    fxp_write = 6,
    fxp_lstat = 7,
    fxp_fstat = 8,
    fxp_setstat = 9,
    fxp_fsetstat = 10,
    fxp_opendir = 11,
    fxp_readdir = 12,
    fxp_remove = 13,
    fxp_mkdir = 14,
    fxp_rmdir = 15,
    fxp_realpath = 16,
    fxp_stat = 17,
    fxp_rename = 18,
    fxp_readlink = 19,
    fxp_symlink = 20,
    fxp_status = 101,
    fxp_handle = 102,
    fxp_data = 103,
    fxp_name = 104,
    fxp_attrs = 105,
    fxp_extended = 200,
    fxp_extended_reply = 201,
};

enum StatusCode : std::uint32_t {
    fx_ok = 0,
    fx_eof = 1,
    fx_no_such_file = 2,
    fx_permission_denied = 3,
    fx_failure = 4,
    fx_bad_message = 5,
    fx_no_connection = 6,
    fx_connection_lost = 7,
    fx_op_unsupported = 8,
};

// The largest payload we accept in a packet from a server (OpenSSH's own limit), and the
// header around it (type, request id, data length): a length field beyond their sum is a
// protocol fault, and never sizes an allocation.
inline constexpr std::uint32_t max_packet_length = 256 * 1024;
inline constexpr std::uint32_t packet_header_length = 9;

// Open flags.
inline constexpr std::uint32_t open_read_flag = 0x01;
inline constexpr std::uint32_t open_write_flag = 0x02;
inline constexpr std::uint32_t open_create_flag = 0x08;
inline constexpr std::uint32_t open_truncate_flag = 0x10;

// Builds one packet: the fields in wire order, then finish() for the framed bytes.
class PacketWriter {
public:
    explicit PacketWriter(std::uint8_t type);
    PacketWriter& u8(std::uint8_t value);
    PacketWriter& u32(std::uint32_t value);
    PacketWriter& u64(std::uint64_t value);
    PacketWriter& string(std::string_view value);
    // The length prefix, the type and the fields.
    std::string finish();

private:
    std::string m_bytes;
};

// Builds the fields of a request after its id, for Connection::start.
class FieldWriter {
public:
    FieldWriter& u32(std::uint32_t value);
    FieldWriter& u64(std::uint64_t value);
    FieldWriter& string(std::string_view value);
    std::string take() { return std::move(m_bytes); }

private:
    std::string m_bytes;
};

// Reads the fields of one packet's body in order; each read fails (nothing) past the end.
class PacketReader {
public:
    explicit PacketReader(std::string_view bytes) : m_rest(bytes) { }
    std::optional<std::uint8_t> u8();
    std::optional<std::uint32_t> u32();
    std::optional<std::uint64_t> u64();
    std::optional<std::string_view> string();
    bool at_end() const { return m_rest.empty(); }

private:
    std::string_view m_rest;
};

// One packet from the server. `body` follows the request id (or, for VERSION, the version).
struct Packet {
    std::uint8_t type { 0 };
    std::uint32_t id { 0 };
    std::string body;
};

// Splits the channel's byte stream into packets.
class PacketFramer {
public:
    void append(std::string_view bytes) { m_buffer.append(bytes); }
    // The next whole packet; an Error when the stream is not SFTP (a bad length).
    Result<std::optional<Packet>> next();

private:
    std::string m_buffer;
    std::size_t m_start { 0 };
};

struct Status {
    std::uint32_t code { fx_ok };
    std::string message;
};

// File attributes of version 3. User and group ids are read and ignored; extended pairs are
// skipped.
struct Attributes {
    std::optional<std::uint64_t> size;
    std::optional<std::uint32_t> uid;
    std::optional<std::uint32_t> gid;
    std::optional<std::uint32_t> permissions;
    std::optional<std::uint32_t> atime;
    std::optional<std::uint32_t> mtime;
};

struct Name {
    std::string filename;
    std::string longname;
    Attributes attributes;
};

// The request "INIT" with version 3.
std::string init_packet();
// The server's version from its VERSION packet.
Result<std::uint32_t> read_version(Packet const& packet);
// The extension pairs (name, data) that follow the version.
std::vector<std::pair<std::string, std::string>> read_extensions(Packet const& packet);
// A STATUS reply; fails when the packet is another type or malformed.
Result<Status> read_status(Packet const& packet);
std::optional<Attributes> read_attributes(PacketReader& reader);
// The attributes that are set; atime and mtime go together (both or neither).
void write_attributes(FieldWriter& writer, Attributes const& attributes);
// A NAME reply; a STATUS reply fails with its message.
Result<std::vector<Name>> read_names(Packet const& packet);
// REALPATH of `path` with request id `id`.
std::string realpath_packet(std::uint32_t id, std::string_view path);

}

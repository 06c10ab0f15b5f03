/*
 * Translates between SFTP's wire format and the program's types, without touching the network.
 * Requests are put together by PacketWriter, which adds the length and type, or by FieldWriter,
 * which holds bare fields. In the other direction PacketFramer cuts the received bytes into
 * packets, and the read functions decode a packet's body through a PacketReader that moves forward
 * field by field. Numbers travel with the highest byte first, and strings carry a 32-bit length in
 * front. Missing bytes show up as an empty optional in the reader, and the functions above it
 * decide whether that is an error or just the end of optional data.
 */
#include "core/remote/sftp/packet.h"

namespace korvel::remote::sftp {

namespace {

// These bits open an attribute block and say which fields follow. The fields come in the order of
// the bits listed here, so reading and writing must both keep to it.
constexpr std::uint32_t attr_size = 0x1;
constexpr std::uint32_t attr_uidgid = 0x2;
constexpr std::uint32_t attr_permissions = 0x4;
constexpr std::uint32_t attr_acmodtime = 0x8;
constexpr std::uint32_t attr_extended = 0x80000000;

// Highest byte first, whatever the machine's own order: 258 is written as 00 00 01 02.
void put_u32(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

// The caller must have checked that at least four bytes are there.
std::uint32_t get_u32(std::string_view bytes)
{
    std::uint32_t value = 0;
    // The cast to unsigned char matters where char is signed: a byte of 0xff would otherwise widen
    // to -1 and overwrite the higher bytes with ones.
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

Error malformed() { return Error::other("the server sent a malformed SFTP packet"); }

}

PacketWriter::PacketWriter(std::uint8_t type)
{
    // Four bytes are held free for the length, which is known only once finish() is called.
    m_bytes.assign(4, '\0');
    m_bytes.push_back(static_cast<char>(type));
}

PacketWriter& PacketWriter::u8(std::uint8_t value)
{
    m_bytes.push_back(static_cast<char>(value));
    return *this;
}

PacketWriter& PacketWriter::u32(std::uint32_t value)
{
    put_u32(m_bytes, value);
    return *this;
}

PacketWriter& PacketWriter::u64(std::uint64_t value)
{
    put_u32(m_bytes, static_cast<std::uint32_t>(value >> 32));
    put_u32(m_bytes, static_cast<std::uint32_t>(value));
    return *this;
}

PacketWriter& PacketWriter::string(std::string_view value)
{
    put_u32(m_bytes, static_cast<std::uint32_t>(value.size()));
    m_bytes.append(value);
    return *this;
}

// The length counts the type and the fields but not itself. INIT with version 3 has 1 + 4 bytes
// after the prefix, so it becomes 00 00 00 05 01 00 00 00 03. The bytes are moved out, so a writer
// makes one packet only.
std::string PacketWriter::finish()
{
    std::string length;
    put_u32(length, static_cast<std::uint32_t>(m_bytes.size() - 4));
    m_bytes.replace(0, 4, length);
    return std::move(m_bytes);
}

// The encodings match those of PacketWriter, but nothing is reserved in front, since these bytes
// are placed after a header written elsewhere.
FieldWriter& FieldWriter::u32(std::uint32_t value)
{
    put_u32(m_bytes, value);
    return *this;
}

FieldWriter& FieldWriter::u64(std::uint64_t value)
{
    put_u32(m_bytes, static_cast<std::uint32_t>(value >> 32));
    put_u32(m_bytes, static_cast<std::uint32_t>(value));
    return *this;
}

FieldWriter& FieldWriter::string(std::string_view value)
{
    put_u32(m_bytes, static_cast<std::uint32_t>(value.size()));
    m_bytes.append(value);
    return *this;
}

std::optional<std::uint8_t> PacketReader::u8()
{
    if (m_rest.empty())
        return std::nullopt;
    auto value = static_cast<std::uint8_t>(m_rest[0]);
    m_rest.remove_prefix(1);
    return value;
}

std::optional<std::uint32_t> PacketReader::u32()
{
    if (m_rest.size() < 4)
        return std::nullopt;
    auto value = get_u32(m_rest);
    m_rest.remove_prefix(4);
    return value;
}

// With four to seven bytes left, the high half is already consumed when the low half fails, so a
// caller cannot go back and read those bytes as something else.
std::optional<std::uint64_t> PacketReader::u64()
{
    auto high = u32();
    if (!high)
        return std::nullopt;
    auto low = u32();
    if (!low)
        return std::nullopt;
    return (static_cast<std::uint64_t>(*high) << 32) | *low;
}

// The result is a view into the bytes the reader was given and is valid only as long as they are;
// callers that keep it make a copy. A failed read leaves the position unchanged.
std::optional<std::string_view> PacketReader::string()
{
    if (m_rest.size() < 4)
        return std::nullopt;
    auto length = get_u32(m_rest);
    // The size was found to be at least 4 above, so the subtraction cannot wrap, and no sum with
    // the received length is needed.
    if (m_rest.size() - 4 < length)
        return std::nullopt;
    auto value = m_rest.substr(4, length);
    m_rest.remove_prefix(4 + length);
    return value;
}

// Returns an empty optional while a packet is incomplete and leaves m_start alone, so the next
// call starts over at the same length field. After an error the position does not move either, and
// further calls fail on the same bytes.
Result<std::optional<Packet>> PacketFramer::next()
{
    std::string_view rest(m_buffer);
    rest.remove_prefix(m_start);
    if (rest.size() < 4)
        return std::optional<Packet>();
    auto length = get_u32(rest);
    // A packet holds at least its type and, but for VERSION, a request id.
    if (length < 5)
        return malformed();
    // This is checked before waiting for the rest, so a length above 262153 fails at once instead
    // of letting the buffer grow towards it.
    if (length > max_packet_length + packet_header_length)
        return Error::other("the server sent an SFTP packet of " + std::to_string(length) + " bytes, more than the "
            + std::to_string(max_packet_length + packet_header_length) + " allowed");
    if (rest.size() - 4 < length)
        return std::optional<Packet>();
    Packet packet;
    // Offsets count from the length field: type at 4, id at 5 to 8, body from 9. For a length of
    // 17 the body has 12 bytes and the whole packet takes 21.
    packet.type = static_cast<std::uint8_t>(rest[4]);
    packet.id = get_u32(rest.substr(5));
    packet.body.assign(rest.substr(9, length - 5));
    m_start += 4 + length;
    // Drop what was read once it is most of the buffer, so appends stay cheap.
    if (m_start > m_buffer.size() / 2) {
        // The view above is invalid after this, which is why the body was copied into the packet
        // first. With 100 bytes buffered and 60 read, the remaining 40 move to the front.
        m_buffer.erase(0, m_start);
        m_start = 0;
    }
    return std::optional<Packet>(std::move(packet));
}

std::string init_packet() { return PacketWriter(fxp_init).u32(3).finish(); }

Result<std::uint32_t> read_version(Packet const& packet)
{
    if (packet.type != fxp_version)
        return Error::other("the server answered the version exchange with packet type " + std::to_string(packet.type));
    return packet.id; // VERSION has no request id: its version sits there.
}

// A cut-off pair ends the list without an error, and the pairs before it are kept. Any packet
// other than VERSION gives an empty list.
std::vector<std::pair<std::string, std::string>> read_extensions(Packet const& packet)
{
    std::vector<std::pair<std::string, std::string>> extensions;
    if (packet.type != fxp_version)
        return extensions;
    PacketReader reader(packet.body);
    while (!reader.at_end()) {
        auto name = reader.string();
        auto data = name ? reader.string() : std::nullopt;
        if (!data)
            break;
        extensions.emplace_back(std::string(*name), std::string(*data));
    }
    return extensions;
}

// Only the code is required; a body that ends after it gives an empty message.
Result<Status> read_status(Packet const& packet)
{
    if (packet.type != fxp_status)
        return malformed();
    PacketReader reader(packet.body);
    auto code = reader.u32();
    if (!code)
        return malformed();
    Status status { *code, { } };
    // Version 3 servers may leave out the message and the language tag.
    if (auto message = reader.string())
        status.message.assign(*message);
    return status;
}

// Leaves the reader just behind the block, so that the next entry of a NAME reply can be read from
// there.
std::optional<Attributes> read_attributes(PacketReader& reader)
{
    auto flags = reader.u32();
    if (!flags)
        return std::nullopt;
    Attributes attributes;
    if (*flags & attr_size) {
        // The test asks whether the optional holds something, not whether the number is nonzero: a
        // size of 0 is a valid answer.
        if (!(attributes.size = reader.u64()))
            return std::nullopt;
    }
    if (*flags & attr_uidgid) {
        if (!(attributes.uid = reader.u32()) || !(attributes.gid = reader.u32()))
            return std::nullopt;
    }
    if (*flags & attr_permissions) {
        if (!(attributes.permissions = reader.u32()))
            return std::nullopt;
    }
    if (*flags & attr_acmodtime) {
        if (!(attributes.atime = reader.u32()) || !(attributes.mtime = reader.u32()))
            return std::nullopt;
    }
    if (*flags & attr_extended) {
        auto count = reader.u32();
        if (!count)
            return std::nullopt;
        // The pairs are read only to get past them. A count larger than the data ends at the first
        // missing string, so the packet's size bounds the loop.
        for (std::uint32_t i = 0; i < *count; ++i) {
            if (!reader.string() || !reader.string())
                return std::nullopt;
        }
    }
    return attributes;
}

void write_attributes(FieldWriter& writer, Attributes const& attributes)
{
    // The flags go out before the fields, so they are settled first. Size and permissions alone
    // give 0x5, followed by 8 and 4 bytes. A uid without a gid, or one time without the other, is
    // left out.
    std::uint32_t flags = 0;
    if (attributes.size)
        flags |= attr_size;
    if (attributes.uid && attributes.gid)
        flags |= attr_uidgid;
    if (attributes.permissions)
        flags |= attr_permissions;
    if (attributes.atime && attributes.mtime)
        flags |= attr_acmodtime;
    writer.u32(flags);
    if (flags & attr_size)
        writer.u64(*attributes.size);
    if (flags & attr_uidgid)
        writer.u32(*attributes.uid).u32(*attributes.gid);
    if (flags & attr_permissions)
        writer.u32(*attributes.permissions);
    if (flags & attr_acmodtime)
        writer.u32(*attributes.atime).u32(*attributes.mtime);
}

Result<std::vector<Name>> read_names(Packet const& packet)
{
    if (packet.type == fxp_status) {
        auto status = TRY(read_status(packet));
        // Any STATUS counts as a failure here, whatever its code, because the caller asked for
        // names. An empty message falls back to the number, such as "status 2".
        return Error::other(status.message.empty() ? "status " + std::to_string(status.code) : status.message);
    }
    if (packet.type != fxp_name)
        return malformed();
    PacketReader reader(packet.body);
    auto count = reader.u32();
    if (!count)
        return malformed();
    std::vector<Name> names;
    // The count comes from the server and is not used to reserve memory; entries are added only as
    // they are really found in the body.
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto filename = reader.string();
        // Each read depends on the one before, so after a failure nothing more is taken and the
        // test of the attributes covers all three. One incomplete entry rejects the whole list.
        auto longname = filename ? reader.string() : std::nullopt;
        auto attributes = longname ? read_attributes(reader) : std::nullopt;
        if (!attributes)
            return malformed();
        names.push_back({ std::string(*filename), std::string(*longname), *attributes });
    }
    return names;
}

std::string realpath_packet(std::uint32_t id, std::string_view path)
{
    return PacketWriter(fxp_realpath).u32(id).string(path).finish();
}

}

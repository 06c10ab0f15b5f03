/*
 * Encodes requests, hands them to a connection and turns the reply packets into typed results or
 * failures. A start function returns the slot of its request, and the matching reply function
 * reads what that slot yields; the coroutines do both in one go. Reply functions pass on an
 * incoming failure first, then check the packet type, then parse the body. Open handles are
 * counted on the connection: open_request reserves a place before it sends, and close or
 * close_detached gives it back, so an opened handle needs exactly one of those two.
 */
#include "core/remote/sftp/requests.h"

namespace korvel::remote::sftp {

namespace {

// A STATUS that is not OK as a failure; any other packet is unexpected.
SftpFailure failure_of(Packet const& packet)
{
    if (packet.type != fxp_status)
        return unexpected_packet();
    auto status = read_status(packet);
    if (status.is_error())
        return malformed_packet();
    // The code is not looked at: an OK that arrives where a handle or attributes were due still
    // becomes a StatusFailure, with the code of OK.
    return StatusFailure { status.value().code, status.value().message };
}

std::string path_fields(std::string_view path) { return FieldWriter().string(path).take(); }

SftpAsync<void> status_request(std::shared_ptr<Connection> connection, std::uint8_t type, std::string fields)
{
    // The connection is a by-value parameter, so the coroutine's frame keeps it alive until the
    // answer is in, even when the caller has let go of its own pointer.
    auto slot = connection->start(type, std::move(fields));
    auto reply = co_await slot->wait();
    co_return status_reply(std::move(reply));
}

SftpAsync<Handle> open_request(std::shared_ptr<Connection> connection, std::uint8_t type, std::string fields)
{
    // Reserving comes first, so no request leaves without a place for its handle, and a refusal
    // costs no round trip.
    auto reserved = connection->reserve_handle();
    if (reserved.is_error())
        co_return reserved.release_failure();
    auto slot = connection->start(type, std::move(fields));
    auto reply = co_await slot->wait();
    auto handle = handle_reply(std::move(reply));
    // After any failure there is no handle that a later close could give back, so the place is
    // released here. On success it stays taken until close or close_detached.
    if (handle.is_error())
        connection->release_handle();
    co_return handle;
}

// Success for a STATUS of `code`; the failure that any other packet tells otherwise.
SftpResult<void> status_is(Packet const& packet, std::uint32_t code)
{
    if (packet.type != fxp_status)
        return failure_of(packet);
    auto status = read_status(packet);
    if (status.is_error())
        return malformed_packet();
    // Which code means success depends on the request: status_reply wants fx_ok, while names_reply
    // and data_reply want fx_eof. For those two an OK status is a failure.
    if (status.value().code == code)
        return { };
    return failure_of(packet);
}

}

SftpResult<void> status_reply(SftpResult<Packet> reply)
{
    if (reply.is_error())
        return reply.release_failure();
    return status_is(reply.value(), fx_ok);
}

SftpResult<Attributes> attributes_reply(SftpResult<Packet> reply)
{
    if (reply.is_error())
        return reply.release_failure();
    auto& packet = reply.value();
    // A STATUS in place of the attributes carries the server's reason, and failure_of keeps its
    // code and message for the caller.
    if (packet.type != fxp_attrs)
        return failure_of(packet);
    PacketReader reader(packet.body);
    auto attributes = read_attributes(reader);
    if (!attributes)
        return malformed_packet();
    return std::move(*attributes);
}

SftpResult<Handle> handle_reply(SftpResult<Packet> reply)
{
    if (reply.is_error())
        return reply.release_failure();
    auto& packet = reply.value();
    if (packet.type != fxp_handle)
        return failure_of(packet);
    PacketReader reader(packet.body);
    auto handle = reader.string();
    if (!handle)
        return malformed_packet();
    // The handle is an opaque byte string: it is copied out of the packet and goes back to the
    // server unchanged in later requests.
    return Handle(*handle);
}

SftpResult<std::optional<std::vector<Name>>> names_reply(SftpResult<Packet> reply)
{
    if (reply.is_error())
        return reply.release_failure();
    auto& packet = reply.value();
    // A STATUS has two outcomes here: end-of-file is a success with an empty optional, so a
    // reading loop can stop on it, and any other code is a failure.
    if (packet.type == fxp_status) {
        auto ended = status_is(packet, fx_eof);
        if (ended.is_error())
            return ended.release_failure();
        return std::optional<std::vector<Name>>();
    }
    if (packet.type != fxp_name)
        return unexpected_packet();
    auto names = read_names(packet);
    if (names.is_error())
        return malformed_packet();
    return std::optional(names.release_value());
}

SftpResult<std::optional<DataChunk>> data_reply(SftpResult<Packet> reply, std::uint32_t asked)
{
    if (reply.is_error())
        return reply.release_failure();
    auto& packet = reply.value();
    if (packet.type == fxp_status) {
        auto ended = status_is(packet, fx_eof);
        if (ended.is_error())
            return ended.release_failure();
        return std::optional<DataChunk>();
    }
    if (packet.type != fxp_data)
        return unexpected_packet();
    PacketReader reader(packet.body);
    auto data = reader.string();
    if (!data)
        return malformed_packet();
    // Fewer bytes than asked for are a normal short read and pass; more would run over the range
    // planned for this read. With 100 asked, 40 and 100 pass and 101 fails.
    if (data->size() > asked)
        return ClientFailure { "the server sent " + std::to_string(data->size()) + " bytes for a read of "
            + std::to_string(asked) };
    // The body holds the bytes after their length: take them without another copy.
    packet.body.resize(4 + data->size());
    // The first 4 bytes are the length field, so the chunk starts at 4 and its size() leaves them
    // out. For 10 data bytes the body was cut to 14, and size() gives 14 - 4 = 10.
    return std::optional(DataChunk { std::move(packet.body), 4 });
}

std::shared_ptr<ReplySlot> start_stat(Connection& connection, std::string_view path)
{
    return connection.start(fxp_stat, path_fields(path));
}

StartedStats start_stats(Connection& connection, std::vector<std::string> const& paths)
{
    std::vector<Connection::Request> requests;
    requests.reserve(paths.size());
    for (auto const& path : paths)
        requests.push_back({ fxp_stat, path_fields(path) });
    // The countdown has to exist before the requests leave, because start_all takes it along with
    // them. Its count is read here, before the vector is moved away.
    auto all = std::make_shared<ReplyCountdown>(requests.size());
    auto slots = connection.start_all(std::move(requests), all);
    return { std::move(slots), std::move(all) };
}

std::shared_ptr<ReplySlot> start_readdir(Connection& connection, Handle const& handle)
{
    return connection.start(fxp_readdir, FieldWriter().string(handle).take());
}

std::shared_ptr<ReplySlot> start_read(Connection& connection, Handle const& handle, std::uint64_t offset,
    std::uint32_t length)
{
    auto limit = connection.server_limits().read_length;
    // A limit of 0 counts as no limit and lets every length through.
    if (limit && length > limit) {
        // The refusal comes back as a slot that already holds its failure, so the caller waits on
        // it like on any other and data_reply passes the failure on. Nothing is sent.
        auto slot = std::make_shared<ReplySlot>();
        slot->fulfil(ClientFailure { "Limit exceeded: a read of " + std::to_string(length)
            + " bytes is more than the server allows (" + std::to_string(limit) + ")" });
        return slot;
    }
    return connection.start(fxp_read, FieldWriter().string(handle).u64(offset).u32(length).take());
}

std::vector<std::shared_ptr<ReplySlot>> start_reads(Connection& connection, Handle const& handle,
    std::uint64_t offset, std::uint32_t length, std::size_t count)
{
    auto limit = connection.server_limits().read_length;
    if (limit && length > limit) {
        // All chunks share one length, so when one is too long they all are. The caller still gets
        // one slot per chunk, each refused by start_read.
        std::vector<std::shared_ptr<ReplySlot>> refused;
        for (std::size_t i = 0; i < count; ++i)
            refused.push_back(start_read(connection, handle, offset + i * length, length));
        return refused;
    }
    std::vector<Connection::Request> requests;
    requests.reserve(count);
    // Each offset follows from i, so the chunks neither overlap nor leave a gap: offset 1000,
    // length 500 and count 3 read at 1000, 1500 and 2000.
    for (std::size_t i = 0; i < count; ++i)
        requests.push_back({ fxp_read, FieldWriter().string(handle).u64(offset + i * length).u32(length).take() });
    return connection.start_all(std::move(requests));
}

std::shared_ptr<ReplySlot> start_write(Connection& connection, Handle const& handle, std::uint64_t offset,
    std::span<std::byte const> data)
{
    auto limit = connection.server_limits().write_length;
    // Only the data is measured, not the handle and offset that travel with it. As for reads, 0
    // means no limit.
    if (limit && data.size() > limit) {
        auto slot = std::make_shared<ReplySlot>();
        slot->fulfil(ClientFailure { "Limit exceeded: a write of " + std::to_string(data.size())
            + " bytes is more than the server allows (" + std::to_string(limit) + ")" });
        return slot;
    }
    // The view borrows the caller's bytes; they are encoded into the request's own string before
    // this function returns.
    std::string_view bytes(reinterpret_cast<char const*>(data.data()), data.size());
    return connection.start(fxp_write, FieldWriter().string(handle).u64(offset).string(bytes).take());
}

SftpAsync<Attributes> lstat(std::shared_ptr<Connection> connection, std::string path)
{
    // LSTAT describes a link itself, where the STAT below follows it to its target.
    auto slot = connection->start(fxp_lstat, path_fields(path));
    auto reply = co_await slot->wait();
    co_return attributes_reply(std::move(reply));
}

SftpAsync<Attributes> stat(std::shared_ptr<Connection> connection, std::string path)
{
    auto slot = start_stat(*connection, path);
    auto reply = co_await slot->wait();
    co_return attributes_reply(std::move(reply));
}

SftpAsync<Handle> open(std::shared_ptr<Connection> connection, std::string path, std::uint32_t flags)
{
    // No attributes: a new file gets the server's default mode.
    FieldWriter fields;
    fields.string(path).u32(flags);
    // Version 3 expects an attributes block in every OPEN, so it is written even with nothing set.
    write_attributes(fields, { });
    auto request = open_request(std::move(connection), fxp_open, fields.take());
    co_return co_await std::move(request);
}

SftpAsync<Handle> opendir(std::shared_ptr<Connection> connection, std::string path)
{
    auto request = open_request(std::move(connection), fxp_opendir, path_fields(path));
    co_return co_await std::move(request);
}

SftpAsync<void> close(std::shared_ptr<Connection> connection, Handle handle)
{
    // The place is given back whatever the server answers, and before the connection pointer is
    // moved into the request.
    connection->release_handle();
    auto request = status_request(std::move(connection), fxp_close, FieldWriter().string(handle).take());
    co_return co_await std::move(request);
}

void close_detached(Connection& connection, Handle const& handle)
{
    // The count goes down as in close, but the caller learns nothing of how this CLOSE went.
    connection.release_handle();
    connection.send_detached(fxp_close, FieldWriter().string(handle).take());
}

SftpAsync<void> mkdir(std::shared_ptr<Connection> connection, std::string path, Attributes attributes)
{
    FieldWriter fields;
    fields.string(path);
    write_attributes(fields, attributes);
    auto request = status_request(std::move(connection), fxp_mkdir, fields.take());
    co_return co_await std::move(request);
}

SftpAsync<void> rmdir(std::shared_ptr<Connection> connection, std::string path)
{
    auto request = status_request(std::move(connection), fxp_rmdir, path_fields(path));
    co_return co_await std::move(request);
}

SftpAsync<void> remove_file(std::shared_ptr<Connection> connection, std::string path)
{
    auto request = status_request(std::move(connection), fxp_remove, path_fields(path));
    co_return co_await std::move(request);
}

SftpAsync<void> rename(std::shared_ptr<Connection> connection, std::string from, std::string to)
{
    // The fields carry no labels: the source must come first and the target second.
    auto request = status_request(std::move(connection), fxp_rename, FieldWriter().string(from).string(to).take());
    co_return co_await std::move(request);
}

SftpAsync<void> posix_rename(std::shared_ptr<Connection> connection, std::string from, std::string to)
{
    // An extended request starts with the extension's name, and its own fields follow. The caller
    // checks offers_posix_rename first, as replace_at does.
    auto fields = FieldWriter().string("posix-rename@openssh.com").string(from).string(to).take();
    auto request = status_request(std::move(connection), fxp_extended, std::move(fields));
    co_return co_await std::move(request);
}

void remove_detached(Connection& connection, std::string const& path)
{
    connection.send_detached(fxp_remove, path_fields(path));
}

SftpAsync<void> setstat(std::shared_ptr<Connection> connection, std::string path, Attributes attributes)
{
    FieldWriter fields;
    fields.string(path);
    write_attributes(fields, attributes);
    auto request = status_request(std::move(connection), fxp_setstat, fields.take());
    co_return co_await std::move(request);
}

}

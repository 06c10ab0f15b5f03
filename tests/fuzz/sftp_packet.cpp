// A hostile server's byte stream: framed into packets (in pieces whose sizes the first byte
// chooses), and every packet read as each kind of answer, names turned into entries.
#include "core/remote/sftp/packet.h"
#include "core/remote/sftp/requests.h"
#include "core/remote/sftp/sftp_entry.h"
#include "core/remote/url.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace korvel;
using namespace korvel::remote::sftp;

namespace {

void read_every_way(Packet const& packet)
{
    (void)read_version(packet);
    (void)read_extensions(packet);
    (void)read_status(packet);
    PacketReader reader(packet.body);
    (void)read_attributes(reader);

    static auto const folder = remote::RemoteUrl::parse("sftp://fuzz/home").value();
    auto names = read_names(packet);
    if (!names.is_error()) {
        for (auto const& name : names.value())
            (void)sftp_entry(folder, name.filename, name.attributes, name.attributes);
    }
    (void)status_reply(Packet(packet));
    (void)attributes_reply(Packet(packet));
    (void)handle_reply(Packet(packet));
    (void)names_reply(Packet(packet));
    (void)data_reply(Packet(packet), 32768);
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::size_t piece = data[0] % 64 + 1;
    std::string_view stream(reinterpret_cast<char const*>(data) + 1, size - 1);
    PacketFramer framer;
    while (!stream.empty()) {
        auto bytes = stream.substr(0, piece);
        stream.remove_prefix(bytes.size());
        framer.append(bytes);
        for (;;) {
            auto next = framer.next();
            if (next.is_error())
                return 0; // The session ends here.
            if (!next.value())
                break;
            read_every_way(*next.value());
        }
    }
    return 0;
}

// A known_hosts file, looked up for a few hosts and ports with a fixed Ed25519 key, and each of
// its first fields matched as a host entry.
#include "core/remote/sftp/known_hosts.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace korvel;
using namespace korvel::remote::sftp;

namespace {

// The file of this process, removed when it exits.
struct File {
    std::string path = std::filesystem::temp_directory_path() / ("korvel-fuzz-known-hosts-" + std::to_string(::getpid()));
    ~File() { std::remove(path.c_str()); }
};

std::string const& file()
{
    static File const file;
    return file.path;
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << text;
    // An Ed25519 public-key blob: the type and 32 key bytes, each with its length.
    static std::string const key = std::string("\0\0\0\x0bssh-ed25519\0\0\0\x20", 19) + std::string(32, '\x2a');
    for (auto const& [host, port] : { std::pair<char const*, std::uint16_t> { "box", 22 }, { "box", 2222 }, { "::1", 22 } })
        (void)lookup_host_key(file(), host, port, key);
    auto first_field = text.substr(0, text.find_first_of(" \t\n"));
    (void)match_host_entry(first_field, "box");
    return 0;
}

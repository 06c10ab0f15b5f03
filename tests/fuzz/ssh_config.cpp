// An ssh_config with includes: the input is cut at NUL bytes into the main file and the files
// "a", "b" and "conf.d/c" it may include, written to a temporary home, then loaded and resolved.
#include "core/ssh_config/ssh_config.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace korvel::ssh_config;
namespace fs = std::filesystem;

namespace {

// The fake home of this process, removed when it exits.
struct Home {
    std::string path = fs::temp_directory_path() / ("korvel-fuzz-ssh-" + std::to_string(::getpid()));
    Home() { fs::create_directories(path + "/.ssh/conf.d"); }
    ~Home()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

std::string const& home()
{
    static Home const home;
    return home.path;
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view rest(reinterpret_cast<char const*>(data), size);
    char const* const files[] = { "config", "a", "b", "conf.d/c" };
    for (auto const* name : files) {
        auto end = rest.find('\0');
        auto text = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        std::ofstream(home() + "/.ssh/" + name, std::ios::binary | std::ios::trunc) << text;
    }
    auto config = SshConfig::load(home());
    for (auto const& alias : config.aliases())
        (void)config.resolve(alias);
    (void)config.resolve("fuzz.example");
    (void)config.resolve("");
    return 0;
}

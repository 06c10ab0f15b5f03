/*
 * Builds an SshConfig from text or from the user's own file, and lists the resolved settings of
 * each plain alias in it.
 */
#include "core/ssh_config/include_files.h"
#include "core/ssh_config/ssh_config.h"
#include "core/util/utf8.h"

#include <cstdlib>

namespace korvel::ssh_config {

SshConfig::SshConfig(std::string_view home)
    : m_home(home)
{
    // Entries before the first Host line go into this block, so they apply to every host.
    m_blocks.push_back(Block { std::vector<HostPattern> { { "*", false } }, { } });
}

SshConfig SshConfig::parse(std::string_view text, std::string_view home)
{
    SshConfig config(home);
    parse_config_lines(config, text, 0);
    return config;
}

SshConfig SshConfig::load(std::string_view home)
{
    // A file that can't be read counts as empty text, leaving just the starting block.
    auto text = read_config_file(join_path(join_path(home, ".ssh"), "config"));
    return parse(text.value_or(std::string()), home);
}

// Only `~` and `~/` are expanded; `~name/x` comes back unchanged.
std::string expand_tilde(std::string_view text, std::string_view home)
{
    if (text == "~")
        return lossy_utf8(home);
    if (text.starts_with("~/"))
        return lossy_utf8(join_path(home, text.substr(2)));
    return std::string(text);
}

std::vector<HostConfig> list_ssh_hosts()
{
    char const* home = std::getenv("HOME");
    auto config = SshConfig::load(home ? home : "/");
    std::vector<HostConfig> hosts;
    for (auto const& alias : config.aliases())
        hosts.push_back(config.resolve(alias));
    return hosts;
}

}

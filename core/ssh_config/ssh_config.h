#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::ssh_config {

// One host pattern of a "host" line: lower-cased, with the wildcards "*" and "?".
struct HostPattern {
    std::string text;
    bool negated { false }; // Written with a leading "!", which is not part of `text`.

    bool operator==(HostPattern const&) const = default;
};

struct ConfigEntry {
    std::string keyword; // Lower-cased; may be empty.
    std::vector<std::string> arguments;

    bool operator==(ConfigEntry const&) const = default;
};

// One section of the configuration. A block without patterns never matches.
struct Block {
    std::optional<std::vector<HostPattern>> patterns;
    std::vector<ConfigEntry> entries;
};

// The settings that apply to one host.
struct HostConfig {
    std::string alias; // The name resolved, exactly as given.
    std::string host_name;
    std::vector<std::string> identity_files; // Expanded.
    std::optional<std::string> user;
    std::optional<std::string> proxy_jump; // A jump host, or the first word of a proxy command.
    std::uint16_t port { 22 };
    bool identities_only { false };

    bool operator==(HostConfig const&) const = default;
};

// The user's OpenSSH client configuration as far as Korvel understands it: "host", "match all"
// and "include" sections with hostname, user, port, identityfile, identitiesonly, proxyjump and
// proxycommand. Other keywords are kept without effect. Proxy values are only recorded; nothing
// ever runs them. Nothing here fails: what cannot be read counts as absent.
class SshConfig {
public:
    // Reads home/.ssh/config and what it includes, anew on every call. A missing, unreadable or
    // non-UTF-8 file reads as empty.
    static SshConfig load(std::string_view home);
    static SshConfig parse(std::string_view text, std::string_view home);

    HostConfig resolve(std::string_view host) const;
    // The plain names of the "host" lines, lower-cased, in order of first appearance.
    std::vector<std::string> aliases() const;

    // The first block ("*") takes the lines before the first "host" or "match" line.
    std::vector<Block> const& blocks() const { return m_blocks; }
    std::string const& home() const { return m_home; }

private:
    explicit SshConfig(std::string_view home);
    friend void parse_config_lines(SshConfig& config, std::string_view text, unsigned depth);

    std::vector<Block> m_blocks;
    std::string m_home;
    unsigned m_included_files { 0 }; // Read so far by this load, for max_included_files.
};

// Included files one load reads at most, whatever the depth: a file that includes itself several
// times on one line would otherwise be read a number of times exponential in the depth.
inline constexpr unsigned max_included_files = 256;

// Adds the lines of `text` to `config`. Include lines are followed while `depth` is 7 or less and
// the load has read fewer than max_included_files; later ones read nothing.
void parse_config_lines(SshConfig& config, std::string_view text, unsigned depth);

// "~" alone becomes the home folder and "~/rest" the home folder joined with the rest; anything
// else (such as "~user") stays. Invalid UTF-8 of the home folder shows as U+FFFD.
std::string expand_tilde(std::string_view text, std::string_view home);

// The whole text matches the pattern, compared character by character: "*" any run, "?" one
// character, anything else itself.
bool wildcard_match(std::string_view pattern, std::string_view text);

// Every alias of the configuration of the home folder named by HOME ("/" when unset), resolved.
std::vector<HostConfig> list_ssh_hosts();

}

/*
 * Works out the settings of one host from the parsed blocks, and lists the aliases that can be
 * asked for. resolve() walks the blocks in file order and feeds the entries of matching ones to
 * Settings, which mostly keeps the first value it sees. Defaults are filled in afterwards, and
 * identity file paths are expanded last, since their tokens need the final host name and user.
 */
#include "core/ssh_config/lower_case.h"
#include "core/ssh_config/ssh_config.h"
#include "core/util/port.h"
#include "core/util/utf8.h"

#include <algorithm>
#include <cstdlib>

namespace korvel::ssh_config {

namespace {

bool block_matches(Block const& block, std::string const& host)
{
    if (!block.patterns)
        return false;
    bool matched = false;
    for (auto const& pattern : *block.patterns) {
        if (!wildcard_match(pattern.text, host))
            continue;
        if (pattern.negated)
            return false;
        matched = true;
    }
    return matched;
}

// Inserted text is not searched again, so `to` may contain `from`. `from` must not be empty, or
// the search would never advance.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to)
{
    std::string result;
    std::size_t start = 0;
    for (auto found = text.find(from); found != std::string_view::npos; found = text.find(from, start)) {
        result.append(text.substr(start, found - start));
        result.append(to);
        start = found + from.size();
    }
    result.append(text.substr(start));
    return result;
}

// USER, else USERNAME, else empty; a value that is not UTF-8 counts as missing.
std::string local_user()
{
    for (char const* name : { "USER", "USERNAME" }) {
        char const* value = std::getenv(name);
        if (value && is_valid_utf8(value))
            return value;
    }
    return { };
}

struct Tokens {
    std::string home;
    std::string host_name;
    std::string alias;
    std::string remote_user;
    std::string local_user;
};

// With alias `web` and remote user `ann`, `%n_%r` becomes `web_ann`. An unknown token and a lone
// `%` at the end are kept as written.
std::string expand_tokens(std::string_view text, Tokens const& tokens)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%' || i + 1 == text.size()) {
            result += text[i];
            continue;
        }
        char token = text[i + 1];
        std::string const* value = nullptr;
        switch (token) {
        case 'd': value = &tokens.home; break;
        case 'h': value = &tokens.host_name; break;
        case 'n': value = &tokens.alias; break;
        case 'r': value = &tokens.remote_user; break;
        case 'u': value = &tokens.local_user; break;
        // These two cases continue the outer loop, because `value` is still null. Here the second
        // `%` is skipped as well, so `%%h` gives `%h` and not the host name.
        case '%': result += '%'; ++i; continue;
        default: result += '%'; continue;
        }
        result += *value;
        ++i;
    }
    return result;
}

// What the walk over the matching entries found; the first value of each setting wins.
struct Settings {
    // An empty optional means not set yet, which keeps an explicit `no` apart from a missing line.
    std::optional<std::string> host_name;
    std::optional<std::string> user;
    std::optional<std::uint16_t> port;
    std::optional<bool> identities_only;
    std::optional<std::string> proxy;
    std::vector<std::string> identity_files;

    // Needs an entry with at least one argument and reads only the first. Identity files add up
    // instead of the first one winning. ProxyJump and ProxyCommand share one slot, so whichever
    // comes first shuts out the other.
    void apply(ConfigEntry const& entry, std::string_view host)
    {
        auto const& value = entry.arguments.front();
        auto const& keyword = entry.keyword;
        if (keyword == "hostname" && !host_name)
            host_name = replace_all(value, "%h", host);
        else if (keyword == "user" && !user)
            user = value;
        else if (keyword == "port" && !port)
            port = parse_port(value);
        else if (keyword == "identityfile")
            identity_files.push_back(value);
        else if (keyword == "identitiesonly" && !identities_only)
            identities_only = equals_ignoring_ascii_case(value, "yes");
        else if ((keyword == "proxyjump" || keyword == "proxycommand") && !proxy)
            proxy = value;
    }
};

}

HostConfig SshConfig::resolve(std::string_view host) const
{
    // The lowered form serves matching only; the alias and `%h` keep the caller's spelling.
    auto lowered = lower_case(host);
    Settings settings;
    for (auto const& block : m_blocks) {
        if (!block_matches(block, lowered))
            continue;
        for (auto const& entry : block.entries) {
            if (!entry.arguments.empty())
                settings.apply(entry, host);
        }
    }

    HostConfig config;
    config.alias = std::string(host);
    config.host_name = settings.host_name.value_or(config.alias);
    config.user = settings.user;
    config.port = settings.port.value_or(22);
    config.identities_only = settings.identities_only.value_or(false);
    // `none` still takes the slot during the walk, so it blocks later proxy lines before being
    // dropped here.
    if (settings.proxy && !equals_ignoring_ascii_case(*settings.proxy, "none"))
        config.proxy_jump = settings.proxy;

    Tokens tokens { lossy_utf8(m_home), config.host_name, config.alias, { }, local_user() };
    // Set separately because it falls back to the local user, which must be known first.
    tokens.remote_user = config.user.value_or(tokens.local_user);
    // The tilde goes first, so a `~` brought in by a token's value is not taken for the home
    // folder.
    for (auto const& file : settings.identity_files)
        config.identity_files.push_back(expand_tokens(expand_tilde(file, m_home), tokens));
    return config;
}

std::vector<std::string> SshConfig::aliases() const
{
    std::vector<std::string> aliases;
    for (auto const& block : m_blocks) {
        if (!block.patterns)
            continue;
        for (auto const& pattern : *block.patterns) {
            bool plain = !pattern.negated && pattern.text.find_first_of("*?") == std::string::npos;
            if (plain && std::find(aliases.begin(), aliases.end(), pattern.text) == aliases.end())
                aliases.push_back(pattern.text);
        }
    }
    return aliases;
}

}

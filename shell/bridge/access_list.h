#pragma once

#include "shell/bridge/glob.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::shell {

// Where a calling page comes from: one of the program's own pages, or an address elsewhere.
struct Origin {
    enum class Kind { Local, Remote };
    Kind kind { Kind::Local };
    std::string url; // Only for a remote page.

    static Origin local() { return {}; }
    static Origin remote(std::string url) { return { Kind::Remote, std::move(url) }; }
};

// For which pages a grant holds: the program's own, or remote pages whose address matches.
struct GrantContext {
    Origin::Kind kind { Origin::Kind::Local };
    std::optional<GlobPattern> url; // Only for a remote context.
};

struct CommandGrant {
    GrantContext context;
    std::vector<GlobPattern> windows;
    std::vector<GlobPattern> webviews;
    std::optional<std::uint64_t> scope_id;
};

// Which shell service commands ("plugin:<service>|<command>") which pages may call.
struct AccessList {
    std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
    std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
    std::map<std::uint64_t, nlohmann::ordered_json> command_scopes;
    std::map<std::string, nlohmann::ordered_json, std::less<>> global_scopes;
    bool own_commands_listed { false };
};

struct Admission {
    bool admitted { false };
    // The grants that let the call through; empty for a program command from the program's pages.
    std::vector<CommandGrant const*> grants;
    std::string refusal; // "Command {} not allowed by ACL" when refused.
};

// Decides one call. Keys are compared byte for byte; patterns match whole labels.
Admission admit(AccessList const& list, std::string_view key, std::string_view window, std::string_view webview,
    Origin const& origin);

inline constexpr std::string_view plugin_prefix = "plugin:";

std::string not_allowed_text(std::string_view key);

}

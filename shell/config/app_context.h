#pragma once

#include "shell/assets/embedded.h"
#include "shell/bridge/access_list.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvel::shell {

struct SemanticVersion {
    std::uint64_t major { 0 };
    std::uint64_t minor { 0 };
    std::uint64_t patch { 0 };
    std::string pre_release;
    std::string build;

    // Nothing unless the text is MAJOR.MINOR.PATCH with optional "-pre" and "+build" parts.
    static std::optional<SemanticVersion> parse(std::string_view text);
};

struct Url {
    std::string scheme;
    std::string host;
    std::uint16_t port { 0 };
    std::string path;

    // Nothing unless the text is SCHEME://HOST[:PORT][/PATH].
    static std::optional<Url> parse(std::string_view text);
};

struct LogicalSize {
    int width { 0 };
    int height { 0 };
};

struct Position {
    int x { 0 };
    int y { 0 };
};

struct WindowConfig {
    std::string label;
    std::string page;
    std::string title;
    LogicalSize inner_size;
    std::optional<LogicalSize> min_inner_size;
    bool overlay_title_bar { false };
    bool hidden_title { false };
    std::optional<Position> traffic_light_position;
    bool transparent { false };
    // The window effect: the sidebar material, following the window's active state.
    std::vector<std::string> effects;
    std::string effect_state;
    bool create { true };
    bool resizable { true };
    bool closable { true };
    bool minimizable { true };
    bool maximizable { true };
    bool decorations { true };
    bool shadow { true };
    bool visible { true };
    bool focus { true };
    bool drag_drop { true };
};

struct AssetScope {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
    bool require_literal_leading_dot { false };
};

struct Configuration {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    bool private_interfaces { false };
    std::string content_security_policy;
    bool asset_scope_enabled { false };
    AssetScope asset_scope;
    Url dev_url;
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
    std::string minimum_system_version;
    // One key, "updater": {"endpoints": [...], "pubkey": "..."}.
    nlohmann::ordered_json plugins;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string crate_name;
};

struct WindowIcon {
    static constexpr int size = 32;
    std::vector<std::uint8_t> rgba; // size × size × 4 bytes.
};

// Everything the shell needs to know about the program, built once and never changed.
struct AppContext {
    Configuration config;
    PackageInfo package;
    std::span<EmbeddedAsset const> assets;
    WindowIcon icon;
    AccessList access;
};

struct ContextOutcome {
    std::unique_ptr<AppContext> context;
    std::string error; // Set when the context could not be built.
};

// Builds the context from the built-in constants. Called once, on the configuration thread.
ContextOutcome app_context(std::span<EmbeddedAsset const> assets);

// The security policy every page is served with.
std::string content_security_policy();

// The built-in update feed address and the key that signs what it offers.
inline constexpr char const* update_endpoint = "https://updates.korvel.dev/updates/latest.json";
extern char const* const update_public_key;

}

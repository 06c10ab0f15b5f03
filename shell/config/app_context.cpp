/*
 * Assembles what the shell starts from: configuration, package data, icon, embedded assets and
 * access list. app_context first obtains the parts that can fail, which are the version, the
 * development address and the access list, and returns a null context with an error text at the
 * first failure. Only then does it allocate the context and fill it, so a caller gets a complete
 * one or none. Both text parsers rely on parse_number for their numeric parts and answer nothing
 * for text they refuse.
 */
#include "shell/config/app_context.h"

#include "shell/config/access_policy.h"

#include <charconv>

namespace korvel::shell {

namespace {

std::optional<std::uint64_t> parse_number(std::string_view text)
{
    // No leading zeros, as semantic versions require.
    if (text.empty() || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    // from_chars stops at the first character that is no digit, so the test of the end refuses
    // "3.4" and "1a". A minus sign or a value beyond 64 bits fails as well; a lone "0" passes,
    // "01" does not get this far.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Two panes side by side on a dark rounded square: the program's default window icon.
WindowIcon default_window_icon()
{
    WindowIcon icon;
    int const size = WindowIcon::size;
    icon.rgba.resize(size * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            auto* pixel = &icon.rgba[(y * size + x) * 4];
            // The corner test picks a 3 by 3 block in each corner, which alpha 0 makes
            // transparent. The panes fill rows 7 to 25, in columns 5 to 14 and 17 to 26, so
            // columns 15 and 16 stay dark as the gap.
            bool corner = (x < 3 || x > size - 4) && (y < 3 || y > size - 4);
            bool pane = y >= 7 && y <= 25 && ((x >= 5 && x <= 14) || (x >= 17 && x <= 26));
            std::uint8_t shade = pane ? 0xE8 : 0x2B;
            pixel[0] = shade;
            pixel[1] = pane ? 0xEE : 0x30;
            pixel[2] = pane ? 0xF7 : 0x3B;
            pixel[3] = corner ? 0x00 : 0xFF;
        }
    }
    return icon;
}

WindowConfig main_window()
{
    WindowConfig window;
    // Must equal the "main" pattern in the access list, or the pages of this window lose their
    // commands.
    window.label = "main";
    window.page = "index.html";
    window.title = "Korvel";
    window.inner_size = { 1280, 800 };
    window.min_inner_size = LogicalSize { 820, 480 };
    window.overlay_title_bar = true;
    window.hidden_title = true;
    window.traffic_light_position = Position { 18, 22 };
    window.transparent = true;
    window.effects = { "sidebar" };
    window.effect_state = "followsWindowActiveState";
    window.create = true;
    return window;
}

}

char const* const update_public_key
    = "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDM0OEUxNkYwNTY1RjM5Q0MKUldUTU9WOVc4QmFPTkpGWVU0TF"
      "l0dkpKZWNwUzIrTWFoT2w3a0UwN0ZzMUNGMVBweDRYaFAvcUEK";

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text)
{
    SemanticVersion version;
    // The build part is cut off before the dash is looked for, so "1.2.3+a-b" has the build "a-b"
    // and no pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        version.build = std::string(text.substr(plus + 1));
        text = text.substr(0, plus);
        if (version.build.empty())
            return std::nullopt;
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(text.substr(dash + 1));
        text = text.substr(0, dash);
        if (version.pre_release.empty())
            return std::nullopt;
    }
    auto first = text.find('.');
    // Without a first dot there is no second search, because npos + 1 would wrap to 0 and start
    // over. In "0.1.1" the dots are at 1 and 3; a third dot would fall into the patch text, which
    // parse_number refuses.
    auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    auto major = parse_number(text.substr(0, first));
    auto minor = parse_number(text.substr(first + 1, second - first - 1));
    auto patch = parse_number(text.substr(second + 1));
    if (!major || !minor || !patch)
        return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::optional<Url> Url::parse(std::string_view text)
{
    auto separator = text.find("://");
    if (separator == std::string_view::npos || separator == 0)
        return std::nullopt;
    Url url;
    url.scheme = std::string(text.substr(0, separator));
    auto rest = text.substr(separator + 3);
    auto slash = rest.find('/');
    // With no slash, npos takes the whole rest as the authority, and the path becomes "/".
    auto authority = rest.substr(0, slash);
    url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    // Text after the last colon must be a port: "host:80" gives 80, while "host:" fails as an
    // empty number. The range test comes before the cast, which would turn 70000 into 4464.
    if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        auto port = parse_number(authority.substr(colon + 1));
        if (!port || *port > 65535)
            return std::nullopt;
        url.port = static_cast<std::uint16_t>(*port);
        authority = authority.substr(0, colon);
    }
    if (authority.empty())
        return std::nullopt;
    url.host = std::string(authority);
    return url;
}

std::string content_security_policy()
{
    // The pieces join into one string, so each directive but the last needs its closing semicolon;
    // without it the next directive's name would be read as one more source. Kinds not listed,
    // such as scripts, fall back to default-src.
    return "default-src 'self'; "
           "img-src 'self' asset: http://asset.localhost data: blob:; "
           "media-src 'self' asset: http://asset.localhost; "
           "frame-src 'self' asset: http://asset.localhost; "
           "style-src 'self' 'unsafe-inline'; "
           "connect-src 'self' ipc: http://ipc.localhost";
}

ContextOutcome app_context(std::span<EmbeddedAsset const> assets)
{
    auto version = SemanticVersion::parse("0.1.1");
    if (!version)
        return { nullptr, "the package version does not parse" };
    auto dev_url = Url::parse("http://localhost:1420/");
    if (!dev_url)
        return { nullptr, "the development server's address does not parse" };
    auto access = program_access_list();
    if (!access)
        return { nullptr, "a window pattern of the access list does not compile" };

    auto context = std::make_unique<AppContext>();
    auto& config = context->config;
    config.product_name = "Korvel";
    // The same version as the text parsed above, which goes into the package data; change both
    // together.
    config.version = "0.1.1";
    config.identifier = "dev.korvel.files";
    config.windows = { main_window() };
    config.private_interfaces = true;
    config.content_security_policy = content_security_policy();
    config.asset_scope_enabled = true;
    config.asset_scope = AssetScope { { "**" }, {}, false };
    config.dev_url = std::move(*dev_url);
    config.frontend_dist = "../dist";
    config.bundle_icons
        = { "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico" };
    config.minimum_system_version = "15.0";
    config.plugins = nlohmann::ordered_json::object();
    // A list of pairs that each start with a string becomes a JSON object, here with the keys
    // "endpoints" and "pubkey".
    config.plugins["updater"] = {
        { "endpoints", nlohmann::ordered_json::array({ update_endpoint }) },
        { "pubkey", update_public_key },
    };

    context->package = PackageInfo { "Korvel", std::move(*version), "", "A fast dual-pane file manager", "korvel" };
    context->assets = assets;
    context->icon = default_window_icon();
    context->access = std::move(*access);
    return { std::move(context), {} };
}

}

/*
 * Compares what app_context returns for an empty argument with literal values: the configuration,
 * the package data, the sizes of the icon and the access list, and the updater's settings. Each
 * AppContext test builds its own outcome and reads through the context inside it, so none depends
 * on another. A deliberate change to a pinned value has to be made here as well. The last test
 * stands apart and feeds version strings to SemanticVersion::parse.
 */
#include "shell/config/app_context.h"

#include <gtest/gtest.h>

namespace korvel::shell {
namespace {

TEST(AppContext, HoldsTheBuiltInConfiguration)
{
    auto outcome = app_context({});
    // The rest of the test reads through the context, so an empty one has to end it here, with the
    // error text printed beside the failure.
    ASSERT_TRUE(outcome.context) << outcome.error;
    auto const& context = *outcome.context;
    // Both references point into outcome, which has to stay in scope as long as they are used.
    auto const& config = context.config;
    EXPECT_EQ(config.product_name, "Korvel");
    EXPECT_EQ(config.version, "0.1.1");
    EXPECT_EQ(config.identifier, "dev.korvel.files");

    ASSERT_EQ(config.windows.size(), 1u);
    auto const& main = config.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.page, "index.html");
    EXPECT_EQ(main.title, "Korvel");
    EXPECT_EQ(main.inner_size.width, 1280);
    EXPECT_EQ(main.inner_size.height, 800);
    // The minimum size may be absent, so its presence is asserted before it is dereferenced; the
    // traffic light position below is handled the same way.
    ASSERT_TRUE(main.min_inner_size);
    EXPECT_EQ(main.min_inner_size->width, 820);
    EXPECT_EQ(main.min_inner_size->height, 480);
    EXPECT_TRUE(main.overlay_title_bar);
    EXPECT_TRUE(main.hidden_title);
    ASSERT_TRUE(main.traffic_light_position);
    EXPECT_EQ(main.traffic_light_position->x, 18);
    EXPECT_EQ(main.traffic_light_position->y, 22);
    EXPECT_TRUE(main.transparent);
    EXPECT_EQ(main.effects, (std::vector<std::string> { "sidebar" }));
    EXPECT_EQ(main.effect_state, "followsWindowActiveState");
    EXPECT_TRUE(main.create && main.resizable && main.closable && main.minimizable && main.maximizable);
    EXPECT_TRUE(main.decorations && main.visible && main.focus && main.drag_drop);
    EXPECT_TRUE(config.private_interfaces);

    EXPECT_TRUE(config.asset_scope_enabled);
    EXPECT_EQ(config.asset_scope.allow, (std::vector<std::string> { "**" }));
    EXPECT_TRUE(config.asset_scope.deny.empty());
    EXPECT_FALSE(config.asset_scope.require_literal_leading_dot);

    EXPECT_EQ(config.dev_url.scheme, "http");
    EXPECT_EQ(config.dev_url.host, "localhost");
    EXPECT_EQ(config.dev_url.port, 1420);
    EXPECT_EQ(config.dev_url.path, "/");
    EXPECT_EQ(config.frontend_dist, "../dist");
    EXPECT_EQ(config.bundle_icons, (std::vector<std::string> { "icons/32x32.png", "icons/128x128.png",
                                       "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico" }));
    EXPECT_EQ(config.minimum_system_version, "15.0");

    EXPECT_EQ(context.package.name, "Korvel");
    // The same version as the text "0.1.1" above, here split into numbers, so the two have to
    // change together.
    EXPECT_EQ(context.package.version.major, 0u);
    EXPECT_EQ(context.package.version.minor, 1u);
    EXPECT_EQ(context.package.version.patch, 1u);
    EXPECT_TRUE(context.package.version.pre_release.empty());
    EXPECT_TRUE(context.package.version.build.empty());
    EXPECT_EQ(context.package.authors, "");
    EXPECT_EQ(context.package.description, "A fast dual-pane file manager");
    EXPECT_EQ(context.package.crate_name, "korvel");

    EXPECT_EQ(context.icon.rgba.size(), 4096u);
    // Only the number of entries is pinned: adding or removing one fails here, while swapping one
    // for another does not.
    EXPECT_EQ(context.access.allowed.size(), 106u);
}

TEST(AppContext, SendsTheSecurityPolicyExactly)
{
    // The compiler joins these literals into one string, so the space after each semicolon at a
    // line's end is part of the compared text.
    EXPECT_EQ(content_security_policy(),
        "default-src 'self'; img-src 'self' asset: http://asset.localhost data: blob:; "
        "media-src 'self' asset: http://asset.localhost; frame-src 'self' asset: http://asset.localhost; "
        "style-src 'self' 'unsafe-inline'; connect-src 'self' ipc: http://ipc.localhost");
    EXPECT_EQ(app_context({}).context->config.content_security_policy, content_security_policy());
}

TEST(AppContext, GivesTheUpdaterItsEndpointAndKeyOnly)
{
    auto outcome = app_context({});
    auto const& plugins = outcome.context->config.plugins;
    ASSERT_EQ(plugins.size(), 1u);
    auto const& updater = plugins.at("updater");
    // With exactly two entries, the lookups of "endpoints" and "pubkey" below account for all of
    // them.
    ASSERT_EQ(updater.size(), 2u);
    ASSERT_EQ(updater.at("endpoints").size(), 1u);
    auto endpoint = updater.at("endpoints")[0].get<std::string>();
    // Only the scheme and the end of the address are fixed; the host between them can change
    // without touching this test.
    EXPECT_TRUE(endpoint.starts_with("https://"));
    EXPECT_TRUE(endpoint.ends_with("/updates/latest.json"));
    auto key = updater.at("pubkey").get<std::string>();
    EXPECT_EQ(key.size(), 152u);
    // Finding no character outside the base64 alphabet means the key holds no line break or space.
    EXPECT_EQ(key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
        std::string::npos);
}

TEST(SemanticVersion, ParsesOnlyWellFormedVersions)
{
    auto full = SemanticVersion::parse("1.22.333-beta.1+build.5");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->major, 1u);
    EXPECT_EQ(full->minor, 22u);
    EXPECT_EQ(full->patch, 333u);
    EXPECT_EQ(full->pre_release, "beta.1");
    EXPECT_EQ(full->build, "build.5");
    // In turn: nothing, too few parts, a part that is no number, a leading zero, an empty
    // pre-release, an empty build and an empty middle part.
    for (char const* bad : { "", "1", "1.2", "1.2.x", "01.2.3", "1.2.3-", "1.2.3+", "1..3" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(SemanticVersion::parse(bad));
    }
}

}
}

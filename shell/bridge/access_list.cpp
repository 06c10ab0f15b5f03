/*
 * Decides whether a page may call a command. A local page's call of a key without the plugin
 * prefix passes at once, unless the list covers such commands. Other calls are refused by a denial
 * whose context matches, and then need at least one allowed grant that matches both the page's
 * origin and its window or webview label.
 */
#include "shell/bridge/access_list.h"

namespace korvel::shell {

namespace {

bool context_matches(GrantContext const& context, Origin const& origin)
{
    if (context.kind != origin.kind)
        return false;
    if (origin.kind == Origin::Kind::Local)
        return true;
    // A remote grant without a pattern matches no page.
    return context.url && context.url->matches(origin.url);
}

bool any_matches(std::vector<GlobPattern> const& patterns, std::string_view label)
{
    for (auto const& pattern : patterns) {
        if (pattern.matches(label))
            return true;
    }
    return false;
}

bool grant_matches(CommandGrant const& grant, std::string_view window, std::string_view webview, Origin const& origin)
{
    if (!context_matches(grant.context, origin))
        return false;
    return any_matches(grant.webviews, webview) || any_matches(grant.windows, window);
}

Admission refused(std::string_view key)
{
    return { false, {}, not_allowed_text(key) };
}

}

std::string not_allowed_text(std::string_view key)
{
    return "Command " + std::string(key) + " not allowed by ACL";
}

Admission admit(AccessList const& list, std::string_view key, std::string_view window, std::string_view webview,
    Origin const& origin)
{
    bool own_command = !key.starts_with(plugin_prefix);
    if (own_command && origin.kind == Origin::Kind::Local && !list.own_commands_listed)
        return { true, {}, {} };

    // Denials come first, so a key both denied and allowed is refused. Only the context counts
    // here, not the denial's windows or webviews.
    if (auto denied = list.denied.find(key); denied != list.denied.end()) {
        for (auto const& grant : denied->second) {
            if (context_matches(grant.context, origin))
                return refused(key);
        }
    }
    auto allowed = list.allowed.find(key);
    if (allowed == list.allowed.end())
        return refused(key);
    Admission admission { true, {}, {} };
    for (auto const& grant : allowed->second) {
        // The pointers lead into `list`, which must stay alive and unchanged while the admission
        // is used.
        if (grant_matches(grant, window, webview, origin))
            admission.grants.push_back(&grant);
    }
    if (admission.grants.empty())
        return refused(key);
    return admission;
}

}

/*
 * Parses the feed's text as JSON and answers in one of three ways: a Failure with a reason, an
 * empty optional when there is nothing newer, or a filled Offer. The version is judged before the
 * platform entry, so a feed with nothing newer is accepted even without one.
 */
#include "shell/services/updater/feed.h"

#include "shell/services/updater/version_order.h"

#include <nlohmann/json.hpp>

namespace korvel::shell::updater {

namespace {

Failure invalid(std::string const& why) { return Failure { "The update feed is not valid: " + why + "." }; }

// A field of another type counts as absent, so a numeric "version" is reported as missing.
std::optional<std::string> text_field(nlohmann::json const& object, char const* name)
{
    auto found = object.find(name);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

}

Outcome<std::optional<Offer>> read_feed(std::string_view text, SemanticVersion const& current)
{
    // With exceptions turned off, bad JSON yields a discarded value, which the next test catches.
    auto feed = nlohmann::json::parse(text, nullptr, false);
    if (feed.is_discarded() || !feed.is_object())
        return invalid("it is not a JSON object");
    auto version_text = text_field(feed, "version");
    if (!version_text)
        return invalid("“version” is missing");
    auto version = SemanticVersion::parse(*version_text);
    if (!version)
        return invalid("“" + *version_text + "” is not a semantic version");
    if (compare_versions(*version, current) <= 0)
        return std::optional<Offer> {};
    auto platforms = feed.find("platforms");
    if (platforms == feed.end() || !platforms->is_object())
        return invalid("“platforms” is missing");
    auto platform = platforms->find(platform_key);
    if (platform == platforms->end() || !platform->is_object())
        return invalid(std::string("there is no “") + platform_key + "” entry");
    auto url = text_field(*platform, "url");
    auto signature = text_field(*platform, "signature");
    if (!url || !url->starts_with("https://"))
        return invalid("the download address is missing or not HTTPS");
    Offer offer;
    // The feed's own spelling is kept, because the installer builds the expected trusted comment
    // from it.
    offer.version = *version_text;
    offer.date = text_field(feed, "pub_date").value_or("");
    offer.notes = text_field(feed, "notes").value_or("");
    offer.url = std::move(*url);
    // A missing signature fails the install, never the check.
    offer.signature = signature.value_or("");
    return std::optional<Offer>(std::move(offer));
}

}

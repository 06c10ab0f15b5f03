/*
 * Works out one item's new name by handing the rule to the apply overload for the alternative it
 * holds. Replace and Case change the text their scope selects through change_in_scope; Add and
 * Format build the name from the parts that split_name returns. The extension part includes its
 * dot, so stem and extension join without a separator.
 */
#include "core/rename/apply_rename_rule.h"

#include "core/rename/change_case.h"
#include "core/rename/format_name.h"
#include "core/rename/replace_in_name.h"

namespace korvel::rename {

namespace {

// Runs `change` on the part of the name that the scope selects. In scope "extension" a name
// without one stays as it is, and the dot stays even when the changed extension is empty.
template<typename Change>
std::string change_in_scope(RenameScope scope, RenameItem const& item, Change change)
{
    auto parts = split_name(item.name, item.facts.folder);
    switch (scope) {
    case RenameScope::Whole:
        return change(item.name);
    case RenameScope::Name:
        return change(parts.stem) + std::string(parts.extension);
    case RenameScope::Extension:
        if (parts.extension.empty())
            return std::string(item.name);
        // The dot is taken off before the change and put back after it, so the change sees "TXT"
        // and not ".TXT".
        return std::string(parts.stem) + "." + change(parts.extension.substr(1));
    }
    // Reached only when the scope holds none of the enumerators; the name then stays as it is.
    return std::string(item.name);
}

std::string apply(Replace const& rule, Pattern const* pattern, RenameItem const& item)
{
    // An empty search text leaves the name alone, and the pattern is not consulted.
    if (rule.find.empty())
        return std::string(item.name);
    return change_in_scope(rule.scope, item, [&](std::string_view text) { return replace_in_name(text, rule, pattern); });
}

std::string apply(Add const& rule, RenameItem const& item)
{
    if (rule.at == AddPosition::Start)
        return rule.text + std::string(item.name);
    // The text goes in front of the extension: "_1" turns "a.txt" into "a_1.txt".
    auto parts = split_name(item.name, item.facts.folder);
    return std::string(parts.stem) + rule.text + std::string(parts.extension);
}

std::string apply(Format const& rule, RenameItem const& item)
{
    auto parts = split_name(item.name, item.facts.folder);
    FormatItem format_item { parts.stem, item.index, item.path, item.facts.modified_seconds };
    return format_stem(rule, format_item) + std::string(parts.extension);
}

std::string apply(Case const& rule, RenameItem const& item)
{
    return change_in_scope(rule.scope, item, [&](std::string_view text) { return change_case(rule.letter_case, text); });
}

}

std::string apply_rename_rule(RenameRule const& rule, Pattern const* pattern, RenameItem const& item)
{
    if (auto const* replace = std::get_if<Replace>(&rule))
        return apply(*replace, pattern, item);
    if (auto const* add = std::get_if<Add>(&rule))
        return apply(*add, item);
    if (auto const* format = std::get_if<Format>(&rule))
        return apply(*format, item);
    // Taken without a test: std::get throws when the rule holds another alternative, so a new kind
    // of rule needs its own branch above.
    return apply(std::get<Case>(rule), item);
}

}

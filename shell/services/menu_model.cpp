/*
 * Stores menu nodes in one flat map keyed by resource id; a node's items are ids into that map, so
 * walking a menu means a lookup at each step. Nested inline items are built by create, insert and
 * item_of calling each other in turn. Ids count up from 1 and are not given out again, so a
 * removed id stays unknown. Nothing here locks: the caller must keep calls from overlapping.
 */
#include "shell/services/menu_model.h"

namespace korvel::shell {

namespace {

std::string text_or(Json const& options, char const* key, std::string fallback)
{
    // A value of the wrong type counts as absent and gives the fallback, not an error.
    auto found = options.find(key);
    return found != options.end() && found->is_string() ? found->get<std::string>() : std::move(fallback);
}

bool bool_or(Json const& options, char const* key, bool fallback)
{
    auto found = options.find(key);
    return found != options.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

// A predefined item is named by a text ("Separator") or an object ({"Separator": null}).
std::string predefined_name(Json const& options)
{
    auto found = options.find("item");
    if (found == options.end())
        return {};
    if (found->is_string())
        return found->get<std::string>();
    if (found->is_object() && !found->empty())
        return found->begin().key();
    return {};
}

}

std::optional<ResourceId> MenuModel::create(std::string const& kind, Json const& options, Channel handler)
{
    auto rid = m_next++;
    MenuNode node;
    node.kind = kind;
    Json const& given = options.is_object() ? options : Json::object();
    node.id = text_or(given, "id", "korvel-menu-" + std::to_string(rid));
    node.text = text_or(given, "text", "");
    node.enabled = bool_or(given, "enabled", true);
    node.checked = bool_or(given, "checked", false);
    node.accelerator = text_or(given, "accelerator", "");
    node.icon = text_or(given, "icon", "");
    node.predefined = kind == "Predefined" ? predefined_name(given) : std::string();
    if (node.kind == "Predefined" && node.text.empty())
        node.text = node.predefined;
    node.handler = std::move(handler);
    // Stored before its items are added, because insert looks the parent up by rid. If this node
    // is 5, two plain inline items become 6 and 7.
    m_nodes.emplace(rid, std::move(node));
    if (auto items = given.find("items"); items != given.end() && items->is_array()) {
        if (!insert(rid, *items, std::nullopt)) {
            remove(rid);
            return std::nullopt;
        }
    }
    return rid;
}

MenuNode* MenuModel::find(ResourceId rid)
{
    auto found = m_nodes.find(rid);
    return found == m_nodes.end() ? nullptr : &found->second;
}

std::optional<ResourceId> MenuModel::item_of(Json const& item)
{
    if (item.is_number_unsigned()) {
        auto rid = item.get<ResourceId>();
        return find(rid) ? std::optional(rid) : std::nullopt;
    }
    if (item.is_array() && !item.empty() && item[0].is_number_unsigned()) {
        auto rid = item[0].get<ResourceId>();
        return find(rid) ? std::optional(rid) : std::nullopt;
    }
    if (item.is_object()) {
        // Without a kind given as text the keys decide, in this order: {"checked": true} is a
        // CheckMenuItem, but with "items" beside it a Submenu.
        auto kind = text_or(item, "kind", item.contains("items") ? "Submenu" : item.contains("item") ? "Predefined"
                                                                       : item.contains("checked")    ? "CheckMenuItem"
                                                                                                     : "MenuItem");
        // The new node gets an empty channel, so handler_for falls back to a menu above it.
        return create(kind, item, Channel());
    }
    return std::nullopt;
}

bool MenuModel::insert(ResourceId parent, Json const& items, std::optional<std::size_t> position)
{
    Json const& list = items.is_array() ? items : Json::array({ items });
    // All items are resolved before the parent is touched, so an unknown one leaves the parent's
    // list as it was.
    std::vector<ResourceId> added;
    for (auto const& item : list) {
        auto rid = item_of(item);
        if (!rid)
            return false;
        added.push_back(*rid);
    }
    auto* node = find(parent);
    if (!node)
        return false;
    // Position 9 in a list of three becomes 3, the end. Items 7 and 8 put at position 1 of [1, 2]
    // give [1, 7, 8, 2].
    auto at = position ? std::min(*position, node->items.size()) : node->items.size();
    node->items.insert(node->items.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
    return true;
}

void MenuModel::remove(ResourceId rid)
{
    // Only this node goes; its items keep their own entries and stay reachable by rid. Each
    // remaining list is searched, since one node may sit in several menus.
    m_nodes.erase(rid);
    for (auto& [id, node] : m_nodes)
        std::erase(node.items, rid);
}

std::optional<ResourceId> MenuModel::find_by_id(ResourceId rid, std::string const& id)
{
    auto* node = find(rid);
    if (!node)
        return std::nullopt;
    if (node->id == id)
        return rid;
    // Depth first in item order, so of two nodes with the same id the one in the earlier branch is
    // found.
    for (auto child : node->items) {
        if (auto found = find_by_id(child, id))
            return found;
    }
    return std::nullopt;
}

Json MenuModel::tree(ResourceId rid) const
{
    auto found = m_nodes.find(rid);
    // Null marks an unknown rid; an empty menu is still an object, with an empty items list.
    if (found == m_nodes.end())
        return nullptr;
    auto const& node = found->second;
    Json items = Json::array();
    for (auto child : node.items) {
        auto sub = tree(child);
        if (!sub.is_null())
            items.push_back(std::move(sub));
    }
    return Json {
        { "id", node.id },
        { "kind", node.kind },
        { "text", node.text },
        { "enabled", node.enabled },
        { "checked", node.checked },
        { "accelerator", node.accelerator },
        { "icon", node.icon.empty() ? Json() : Json(node.icon) },
        { "predefined", node.predefined },
        { "items", std::move(items) },
    };
}

// Searches down from at for target and, once it is found, picks the handler on the way back up.
// Say menu 1 has channel 40 and holds submenu 2, which holds item 3, neither with a handler: found
// stays empty at 3 and 2 and becomes 40 at 1. Had submenu 2 channel 41, that would be set first
// and menu 1 would leave it. Channel id 0 counts as no handler.
bool MenuModel::handler_path(ResourceId at, ResourceId target, Channel& found) const
{
    auto node = m_nodes.find(at);
    if (node == m_nodes.end())
        return false;
    bool on_path = at == target;
    for (auto child : node->second.items) {
        if (on_path)
            break;
        on_path = handler_path(child, target, found);
    }
    if (!on_path)
        return false;
    // The innermost handler wins: set it only if nothing below has.
    if (found.id() == 0 && node->second.handler.id() != 0)
        found = node->second.handler;
    return true;
}

Channel MenuModel::handler_for(ResourceId root, ResourceId target) const
{
    // Stays empty when target is not below root, or when no node on the way has a handler.
    Channel found;
    handler_path(root, target, found);
    return found;
}

}

#pragma once

#include "shell/bridge/request.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvel::shell {

using ResourceId = std::uint64_t;

// One menu, submenu or item that a page built. Pages hold them by resource id.
struct MenuNode {
    std::string kind; // "Menu", "Submenu", "MenuItem", "CheckMenuItem", "IconMenuItem", "Predefined"
    std::string id;
    std::string text;
    bool enabled { true };
    bool checked { false };
    std::string accelerator;
    std::string icon; // A PNG file's path; empty for none.
    std::string predefined; // "Separator", "Copy", ... for a predefined item.
    std::vector<ResourceId> items;
    Channel handler;
};

// The menus the pages built. The page script draws them: there are no native menus here.
class MenuModel {
public:
    // Builds a node from the page's options; inline items become nodes of their own. Nothing when an
    // item names an unknown resource.
    std::optional<ResourceId> create(std::string const& kind, Json const& options, Channel handler);
    MenuNode* find(ResourceId rid);
    // The first node below `rid` (or `rid` itself) whose id is `id`.
    std::optional<ResourceId> find_by_id(ResourceId rid, std::string const& id);
    // Adds items (resource ids, [rid, kind] pairs or inline options) at `position` (the end when
    // absent). False when one is unknown.
    bool insert(ResourceId parent, Json const& items, std::optional<std::size_t> position);
    void remove(ResourceId rid);
    // {"id","kind","text","enabled","checked","accelerator","icon","predefined","items"} for the page
    // script; "icon" is null for an item without one.
    Json tree(ResourceId rid) const;
    // The handler channel of the node or, failing that, of the nearest menu above it.
    Channel handler_for(ResourceId root, ResourceId target) const;

private:
    std::optional<ResourceId> item_of(Json const& item);
    bool handler_path(ResourceId at, ResourceId target, Channel& found) const;

    std::map<ResourceId, MenuNode> m_nodes;
    ResourceId m_next { 1 };
};

}

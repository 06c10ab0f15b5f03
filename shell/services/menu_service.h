#pragma once

#include "shell/bridge/host.h"
#include "shell/services/menu_model.h"
#include "shell/services/service.h"

#include <mutex>

namespace korvel::shell {

// Keeps the menus the pages build and pops them up through the host; a chosen item's id goes out on
// the handler channel given when the item (or its menu) was made. Linux has no menu bar, so the
// application menu is only kept.
class MenuService final : public Service {
public:
    MenuService(Bridge& bridge, Host& host) : m_bridge(bridge), m_host(host) { }
    void call(ServiceCall& call) override;
    // A popup waits for the user's choice; the rest edits the model.
    bool answers_in_place(std::string_view command) const override { return command != "popup"; }
    // Drops a menu resource (resources close).
    void close(ResourceId rid);

private:
    void popup(ServiceCall& call, ResourceId rid);
    void chosen(ResourceId root, Json const& id);
    Json update(ServiceCall& call, MenuNode& node, bool& handled);

    Bridge& m_bridge;
    Host& m_host;
    std::mutex m_mutex;
    MenuModel m_model;
    std::optional<ResourceId> m_app_menu;
};

// "resources close" for the resources the pages hold (menus).
class ResourcesService final : public Service {
public:
    explicit ResourcesService(MenuService& menus) : m_menus(menus) { }
    void call(ServiceCall& call) override;
    bool answers_in_place(std::string_view) const override { return true; }

private:
    MenuService& m_menus;
};

}

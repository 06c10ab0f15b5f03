/*
 * Runs the pages' menu commands on one shared model guarded by a mutex. Most commands look up a
 * node by rid, edit or read it under the lock, and release the lock before a successful answer. A
 * popup instead copies the menu, shows it through the host without the lock, and answers when the
 * host calls back; a choice is then looked up in the model as it is at that moment and sent on a
 * handler channel.
 */
#include "shell/services/menu_service.h"

#include "shell/services/args.h"

#include <memory>

namespace korvel::shell {

namespace {

// The handler comes as {"__channel": 12}. Any other shape gives an empty channel, which the model
// treats as no handler.
Channel handler_of(Bridge& bridge, std::string const& window, Json const& args)
{
    auto found = args.find("handler");
    if (found == args.end() || !found->is_object())
        return {};
    auto id = id_arg(*found, "__channel");
    return id ? bridge.channel(window, *id) : Channel();
}

std::optional<bool> bool_arg(Json const& args, char const* key)
{
    auto found = args.find(key);
    if (found == args.end() || !found->is_boolean())
        return std::nullopt;
    return found->get<bool>();
}

}

void MenuService::call(ServiceCall& call)
{
    auto const& command = call.command;
    if (command == "new") {
        auto kind = text_arg(call.args, "kind").value_or("Menu");
        auto options = call.args.contains("options") ? call.args["options"] : Json::object();
        std::unique_lock lock(m_mutex);
        auto rid = m_model.create(kind, options, handler_of(m_bridge, call.window, call.args));
        if (!rid)
            return call.reply.err("A menu item names an unknown menu resource");
        // Cannot be null: create has just returned this rid and the lock is still held. The id is
        // copied so that it can be used after unlocking.
        auto id = m_model.find(*rid)->id;
        lock.unlock();
        return call.reply.ok(Json::array({ *rid, id }));
    }
    auto rid = id_arg(call.args, "rid");
    if (!rid)
        return call.reply.err(missing_arg_text(command, "rid"));
    // Branches off before the lock below, because popup takes the same mutex itself and it is not
    // recursive.
    if (command == "popup")
        return popup(call, *rid);

    std::unique_lock lock(m_mutex);
    auto* node = m_model.find(*rid);
    if (!node)
        return call.reply.err("The menu resource " + std::to_string(*rid) + " does not exist");
    if (command == "set_as_app_menu" || command == "set_as_window_menu") {
        // Both commands share one slot. The answer is the menu that was set before, as [rid, ""],
        // or null the first time.
        auto previous = m_app_menu;
        m_app_menu = *rid;
        lock.unlock();
        return call.reply.ok(previous ? Json::array({ *previous, "" }) : Json());
    }
    if (command == "append" || command == "prepend" || command == "insert") {
        // No position means the end. In a menu of three, append adds at 3, prepend at 0, and
        // insert at the given position, or at 0 when that is missing.
        std::optional<std::size_t> position;
        if (command == "prepend")
            position = 0;
        if (command == "insert")
            position = id_arg(call.args, "position").value_or(0);
        auto items = call.args.contains("items") ? call.args["items"] : call.args.value("item", Json());
        bool added = m_model.insert(*rid, items, position);
        lock.unlock();
        if (!added)
            return call.reply.err("A menu item names an unknown menu resource");
        return call.reply.ok(nullptr);
    }
    bool handled = true;
    auto answer = update(call, *node, handled);
    lock.unlock();
    if (!handled)
        return call.reply.err(not_offered_text("menu", command));
    call.reply.ok(std::move(answer));
}

// Runs with the lock held by call, since node refers into the model. The caller sets handled to
// true beforehand; it is cleared only for an unknown command. A missing or mistyped argument
// leaves text, checked and enabled as they are, but empties the accelerator or icon.
Json MenuService::update(ServiceCall& call, MenuNode& node, bool& handled)
{
    auto const& command = call.command;
    if (command == "set_text")
        node.text = text_arg(call.args, "text").value_or(node.text);
    else if (command == "set_checked")
        node.checked = bool_arg(call.args, "checked").value_or(node.checked);
    else if (command == "set_enabled")
        node.enabled = bool_arg(call.args, "enabled").value_or(node.enabled);
    else if (command == "set_accelerator")
        node.accelerator = text_arg(call.args, "accelerator").value_or("");
    else if (command == "set_icon")
        node.icon = text_arg(call.args, "icon").value_or("");
    else if (command == "text")
        return node.text;
    else if (command == "is_checked")
        return node.checked;
    else if (command == "is_enabled")
        return node.enabled;
    else if (command == "items")
        return m_model.tree(id_arg(call.args, "rid").value_or(0))["items"];
    else
        handled = false;
    return nullptr;
}

void MenuService::popup(ServiceCall& call, ResourceId rid)
{
    // A copy taken under the lock, so the host can draw it while other calls edit the model.
    Json tree;
    {
        std::lock_guard lock(m_mutex);
        tree = m_model.tree(rid);
    }
    if (tree.is_null())
        return call.reply.err("The menu resource " + std::to_string(rid) + " does not exist");
    auto window = text_arg(call.args, "window").value_or(call.window);
    auto at = call.args.contains("at") ? call.args["at"] : Json();
    // The call answers when the menu has closed, chosen or dismissed.
    auto reply = std::make_shared<Reply>(std::move(call.reply));
    // The lock must be free here because chosen takes it. The callback holds this without owning
    // it, so the service must still exist when the menu closes. A choice is sent to its handler
    // before the popup call is answered.
    m_host.popup_menu(window, std::move(tree), std::move(at), [this, rid, reply](Json id) {
        chosen(rid, id);
        reply->ok(nullptr);
    });
}

void MenuService::chosen(ResourceId root, Json const& id)
{
    // An answer that is not a text means nothing was chosen; the popup call is still answered.
    if (!id.is_string())
        return;
    Channel handler;
    {
        std::lock_guard lock(m_mutex);
        // The menu may have changed while it was open, so an id no longer found below root is
        // dropped.
        auto target = m_model.find_by_id(root, id.get<std::string>());
        if (!target)
            return;
        auto* node = m_model.find(*target);
        // A check item flips as a native one would.
        if (node->kind == "CheckMenuItem")
            node->checked = !node->checked;
        handler = m_model.handler_for(root, *target);
    }
    // Sent on a copy of the channel, after the lock is released.
    handler.send(id);
}

void MenuService::close(ResourceId rid)
{
    std::lock_guard lock(m_mutex);
    m_model.remove(rid);
    // Otherwise a later set_as_app_menu would answer the rid of a menu that is gone.
    if (m_app_menu == rid)
        m_app_menu.reset();
}

void ResourcesService::call(ServiceCall& call)
{
    if (call.command != "close")
        return call.reply.err(not_offered_text("resources", call.command));
    auto rid = id_arg(call.args, "rid");
    if (!rid)
        return call.reply.err(missing_arg_text(call.command, "rid"));
    // An unknown rid is ignored, so closing the same menu twice succeeds both times.
    m_menus.close(*rid);
    call.reply.ok(nullptr);
}

}

/*
 * Keeps passwords in the desktop's Secret Service through libsecret's synchronous calls. get, set
 * and remove each ask available first, which probes the session bus on its first call and
 * remembers the answer, so without a service they return at once. Entries are found by two
 * attributes, the fixed service name and the account string that keyring_account builds. Errors
 * from libsecret are dropped, and the caller sees only a missing password or false.
 */
#include "core/remote/sftp/keyring.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace korvel::remote::sftp {

namespace {

// Part of every lookup, so changing it would make passwords stored earlier unfindable.
constexpr char const* service_name = "Korvel SFTP";

SecretSchema const* schema()
{
    // With DONT_MATCH_NAME a lookup compares the attributes alone and not the schema's name. The
    // entry with a null name ends the attribute list.
    static SecretSchema const schema {
        "org.korvel.Sftp",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// True when something owns, or can be started for, the Secret Service name on the session bus.
// Without a bus address nothing is tried: libsecret would otherwise launch a bus of its own.
bool secret_service_answers()
{
    char const* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address)
        return false;
    GError* error = nullptr;
    // Opens a private connection instead of the shared one, which is why it can be closed at the
    // end. The message bus flag makes GIO register with the bus, which has to happen before other
    // calls.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    bool found = false;
    // Asks first for a running owner, and for startable names only if there is none. Each call may
    // take up to 5000 ms, so the probe can block for about twice that.
    for (char const* method : { "NameHasOwner", "ListActivatableNames" }) {
        bool has_owner = std::strcmp(method, "NameHasOwner") == 0;
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", method, has_owner ? g_variant_new("(s)", "org.freedesktop.secrets") : nullptr,
            nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (!reply) {
            // Also resets error to null, as GLib requires before it is passed to the next call.
            g_clear_error(&error);
            continue;
        }
        if (has_owner) {
            // "(b)" writes a gboolean, which is as wide as an int, so a bool must not be passed in
            // its place.
            gboolean owned = FALSE;
            g_variant_get(reply, "(b)", &owned);
            found = owned;
        } else {
            GVariantIter* names = nullptr;
            g_variant_get(reply, "(as)", &names);
            char const* name = nullptr;
            // "&s" lends a pointer into the reply, so name is not freed and reply must live until
            // the loop ends.
            while (g_variant_iter_next(names, "&s", &name)) {
                if (std::strcmp(name, "org.freedesktop.secrets") == 0)
                    found = true;
            }
            g_variant_iter_free(names);
        }
        g_variant_unref(reply);
        if (found)
            break;
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return found;
}

class SecretKeyring final : public Keyring {
public:
    std::optional<std::string> get(std::string const& account) override
    {
        if (!available())
            return std::nullopt;
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", service_name, "account",
            account.c_str(), nullptr);
        g_clear_error(&error);
        // A null secret means either a failed call or no such entry; both read as no password.
        if (!secret)
            return std::nullopt;
        std::string password(secret);
        secret_password_free(secret);
        return password;
    }

    bool set(std::string const& account, std::string const& password) override
    {
        if (!available())
            return false;
        GError* error = nullptr;
        std::string label = "Korvel SFTP: " + account;
        // An item in the collection with the same attributes is updated, so an account keeps one
        // password.
        gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
            password.c_str(), nullptr, &error, "service", service_name, "account", account.c_str(), nullptr);
        g_clear_error(&error);
        return stored;
    }

    void remove(std::string const& account) override
    {
        if (!available())
            return;
        GError* error = nullptr;
        secret_password_clear_sync(schema(), nullptr, &error, "service", service_name, "account", account.c_str(),
            nullptr);
        g_clear_error(&error);
    }

    bool available() override
    {
        // Threads that arrive during the first probe wait for it. The answer then holds for the
        // life of the keyring, even if a service starts or stops later.
        std::call_once(m_checked, [this] { m_available = secret_service_answers(); });
        return m_available;
    }

private:
    std::once_flag m_checked;
    bool m_available { false };
};

}

Keyring& secret_keyring()
{
    static SecretKeyring keyring;
    return keyring;
}

// The port is written even when it is 22, so "backup" on "files" gives "backup@files:22". Stored
// entries depend on this exact form.
std::string keyring_account(std::string_view user, std::string_view host_name, std::uint16_t port)
{
    std::string account(user);
    account += '@';
    account += host_name;
    account += ':';
    account += std::to_string(port);
    return account;
}

}

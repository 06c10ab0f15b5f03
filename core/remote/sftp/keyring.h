#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::remote::sftp {

// Where remembered passwords live, one per account "user@hostName:port". Nothing fails: an
// unavailable store finds nothing and keeps nothing.
class Keyring {
public:
    virtual ~Keyring() = default;
    virtual std::optional<std::string> get(std::string const& account) = 0;
    virtual bool set(std::string const& account, std::string const& password) = 0;
    virtual void remove(std::string const& account) = 0;
    // Whether the store can keep a password at all. May block: never on the GTK main thread.
    virtual bool available() { return true; }
};

// The desktop's Secret Service (gnome-keyring and the like) through libsecret, default collection,
// attributes service "Korvel SFTP" and the account. The first use checks once whether a Secret
// Service answers on the session bus. Blocking: call it on a connection's thread, never on the
// GTK main thread. Secrets never reach a file of ours.
Keyring& secret_keyring();

std::string keyring_account(std::string_view user, std::string_view host_name, std::uint16_t port);

}

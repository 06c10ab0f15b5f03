#pragma once

#include "core/remote/prompter.h"
#include "core/remote/registry_lock.h"
#include "core/remote/sftp/connect.h"
#include "core/remote/url.h"
#include "core/runtime/blocking.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvel::remote {

using SftpSession = std::shared_ptr<sftp::Sftp>;

// How the registry opens, tests and closes sessions; tests put a fake in place of the network.
class Connector {
public:
    virtual ~Connector() = default;
    virtual Async<SftpSession> connect(sftp::LoginSettings settings, RemoteUrl url, std::shared_ptr<Prompter> prompter) = 0;
    // True while the session's connection has not ended. Sends nothing.
    virtual bool is_open(sftp::Sftp const& session) const = 0;
    // Ends the SFTP session, then the SSH connection; failures are nobody's concern.
    virtual void close(sftp::Sftp const& session) = 0;
};

// Real SSH connections with these deadlines (and keyring).
std::shared_ptr<Connector> sftp_connector(sftp::ConnectLimits limits = { });

// The refusal of a location whose user part holds a password.
inline constexpr char const* password_in_location_text
    = "Server locations can\u2019t hold a password. Leave it out, and Korvel asks for it when the server needs one.";

// One shared session per server text, for the whole process. The first request for a server
// connects it while holding that server's lock; later ones share the session until it is
// disconnected or its connection dies.
class Remotes {
public:
    // `keyring` null: the desktop's Secret Service.
    explicit Remotes(std::string home, std::shared_ptr<Connector> connector = sftp_connector(),
        sftp::Keyring* keyring = nullptr);
    Remotes(Remotes const&) = delete;
    Remotes& operator=(Remotes const&) = delete;

    std::string const home;
    bool const use_agent { true };
    bool const use_keychain { true };

    // The server texts of the open sessions whose slot is not busy, in no particular order.
    std::vector<std::string> connected() const;
    // Deletes the remembered password of the URL's server. Blocks on the keyring: keep it off the
    // main thread.
    void forget_password(RemoteUrl const& url) const;

    struct Slot {
        RegistryLock lock;
        SftpSession session; // Only under `lock`.
    };

    // The slot of `server`, made empty when there is none.
    std::shared_ptr<Slot> slot_for(std::string const& server);
    // Removes and answers the slot of `server`, or null.
    std::shared_ptr<Slot> take_slot(std::string const& server);
    Connector& connector() const { return *m_connector; }
    sftp::LoginSettings login_settings() const { return { home, use_agent, use_keychain }; }

private:
    std::shared_ptr<Connector> m_connector;
    sftp::Keyring* m_keyring;
    mutable std::mutex m_mutex; // Only to look up, insert, remove or copy out; never across a wait.
    std::map<std::string, std::shared_ptr<Slot>> m_slots;
};

// The local home folder: HOME, or "/" when it is unset or not readable text.
std::string home_folder();

// The shared session of the URL's server, connecting it when there is no open one.
Async<SftpSession> connect_remote(std::shared_ptr<Prompter> prompter, Remotes& remotes, RemoteUrl url);

// Files `session`, made for `url` (which names no user), under the server text that names the
// session's user, and drops the user-less slot. An open session already filed there is kept.
boost::asio::awaitable<void> rekey_remote(Remotes& remotes, RemoteUrl url, SftpSession session);

// Removes the server's slot, waits for an attempt in progress on it, and closes its session.
boost::asio::awaitable<void> disconnect_remote(Remotes& remotes, RemoteUrl url);

}

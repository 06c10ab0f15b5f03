/*
 * Shares one SFTP session per server text between coroutines. connect_remote finds the server's
 * slot, waits for its lock and connects only when the slot holds no open session; rekey_remote and
 * disconnect_remote change slots under the same lock. The map's mutex covers just finding, adding
 * and removing slots, while a slot's own lock guards its session and stays held through a whole
 * connection attempt. Slots are shared pointers, so one taken out of the map lives on for whoever
 * still waits on it.
 */
#include "core/remote/registry.h"

#include "core/remote/sftp/keyring.h"
#include "core/ssh_config/ssh_config.h"
#include "core/util/utf8.h"

#include <cstdlib>

namespace korvel::remote {

namespace {

// Asks nothing: every question reads as declined. Stands in when no prompter was given.
class SilentPrompter final : public Prompter {
public:
    Question<bool> trust_host(std::string, std::string, std::string) override { return Question<bool>::settled(false); }
    Question<std::optional<std::string>> passphrase(std::string, bool) override
    {
        return Question<std::optional<std::string>>::settled(std::nullopt);
    }
    Question<std::optional<PasswordReply>> password(std::string, std::string, bool) override
    {
        return Question<std::optional<PasswordReply>>::settled(std::nullopt);
    }
};

class SftpConnector final : public Connector {
public:
    explicit SftpConnector(sftp::ConnectLimits limits) : m_limits(std::move(limits)) { }

    Async<SftpSession> connect(sftp::LoginSettings settings, RemoteUrl url, std::shared_ptr<Prompter> prompter) override
    {
        return sftp::sftp_connect(std::move(settings), std::move(url), std::move(prompter), m_limits);
    }
    bool is_open(sftp::Sftp const& session) const override
    {
        return session.connection && !session.connection->is_closed();
    }
    void close(sftp::Sftp const& session) override
    {
        if (session.connection)
            session.connection->close();
    }

private:
    sftp::ConnectLimits m_limits;
};

}

std::shared_ptr<Connector> sftp_connector(sftp::ConnectLimits limits)
{
    return std::make_shared<SftpConnector>(std::move(limits));
}

std::string home_folder()
{
    char const* home = std::getenv("HOME");
    if (!home || !is_valid_utf8(home))
        return "/";
    return home;
}

Remotes::Remotes(std::string home_, std::shared_ptr<Connector> connector, sftp::Keyring* keyring)
    : home(std::move(home_)), m_connector(std::move(connector)), m_keyring(keyring)
{
}

std::shared_ptr<Remotes::Slot> Remotes::slot_for(std::string const& server)
{
    std::lock_guard guard(m_mutex);
    // A new server text gets a null entry here, filled before the mutex is released, so no other
    // method finds a null slot in the map.
    auto& slot = m_slots[server];
    if (!slot)
        slot = std::make_shared<Slot>();
    return slot;
}

std::shared_ptr<Remotes::Slot> Remotes::take_slot(std::string const& server)
{
    std::lock_guard guard(m_mutex);
    auto found = m_slots.find(server);
    if (found == m_slots.end())
        return nullptr;
    auto slot = std::move(found->second);
    m_slots.erase(found);
    return slot;
}

std::vector<std::string> Remotes::connected() const
{
    std::vector<std::pair<std::string, std::shared_ptr<Slot>>> copied;
    {
        std::lock_guard guard(m_mutex);
        // The copied pointers keep the slots alive once the mutex is released, so the is_open
        // calls below don't hold up the map.
        copied.assign(m_slots.begin(), m_slots.end());
    }
    std::vector<std::string> open;
    for (auto& [server, slot] : copied) {
        if (!slot->lock.try_lock())
            continue; // Connecting, logging in, re-filed or disconnected right now.
        bool listed = slot->session && m_connector->is_open(*slot->session);
        slot->lock.unlock();
        if (listed)
            open.push_back(server);
    }
    return open;
}

void Remotes::forget_password(RemoteUrl const& url) const
{
    auto host = ssh_config::SshConfig::load(home).resolve(url.host);
    // The URL's user wins, then the configured one, then the local one. User, host name and port
    // must match what authenticate stored the password under, or the removal looks for another
    // account.
    auto user = url.user ? *url.user : host.user ? *host.user : sftp::local_user();
    auto port = url.port ? *url.port : host.port;
    auto& keyring = m_keyring ? *m_keyring : sftp::secret_keyring();
    keyring.remove(sftp::keyring_account(user, host.host_name, port));
}

Async<SftpSession> connect_remote(std::shared_ptr<Prompter> prompter, Remotes& remotes, RemoteUrl url)
{
    // Before any slot or packet: the text would otherwise reach the server as a user name.
    if (url.user && url.user->find(':') != std::string::npos)
        co_return Error::other(password_in_location_text);

    if (!prompter)
        prompter = std::make_shared<SilentPrompter>();
    auto slot = remotes.slot_for(url.server());
    co_await slot->lock.lock();
    // Declared after `slot` and so destroyed before it: each return, errors included, passes the
    // lock on while the slot still exists.
    RegistryLock::Held held(slot->lock);
    // Checked only once the lock is held. When two requests for one server arrive together, the
    // second waits out the first's log-in and shares its session here; if the first failed, the
    // second connects by itself.
    if (slot->session && remotes.connector().is_open(*slot->session))
        co_return slot->session;

    auto connected = co_await remotes.connector().connect(remotes.login_settings(), std::move(url), std::move(prompter));
    if (connected.is_error())
        co_return connected.release_error(); // A closed session stays, unlisted, until replaced.
    slot->session = connected.value();
    co_return connected.release_value();
}

boost::asio::awaitable<void> rekey_remote(Remotes& remotes, RemoteUrl url, SftpSession session)
{
    auto filed = url;
    // Read before `session` is moved from below. A session logged in as "deploy" is filed under
    // the server text that names deploy.
    filed.user = session->user;
    auto slot = remotes.slot_for(filed.server());
    co_await slot->lock.lock();
    {
        RegistryLock::Held held(slot->lock);
        if (!(slot->session && remotes.connector().is_open(*slot->session)))
            slot->session = std::move(session);
    }
    // With equal texts, this would remove the very slot just filled.
    if (filed.server() != url.server())
        remotes.take_slot(url.server());
}

boost::asio::awaitable<void> disconnect_remote(Remotes& remotes, RemoteUrl url)
{
    // Out of the map first: later requests get a new slot, while an attempt under way finishes and
    // leaves its session here to be closed.
    auto slot = remotes.take_slot(url.server());
    if (!slot)
        co_return;
    co_await slot->lock.lock();
    SftpSession session;
    {
        RegistryLock::Held held(slot->lock);
        // Emptied under the lock and closed after it, so a request still queued on this slot
        // doesn't share a session that is about to end.
        session = std::move(slot->session);
    }
    if (session)
        remotes.connector().close(*session);
}

}

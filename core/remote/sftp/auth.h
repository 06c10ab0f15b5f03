#pragma once

#include "core/error/result.h"
#include "core/remote/prompter.h"
#include "core/remote/sftp/keyring.h"
#include "core/ssh_config/ssh_config.h"

#include <libssh/libssh.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::remote::sftp {

// What the server registry lets a log-in use.
struct LoginSettings {
    std::string home; // The local home folder: .ssh/config, known_hosts and the default keys.
    bool use_agent { true };
    bool use_keychain { true };
};

// A public key: its wire blob and, when known, its comment. Keys are the same when blob and
// comment are equal; a key read from a private key file has no known comment and is compared by
// blob alone.
struct PublicKey {
    std::string blob;
    std::optional<std::string> comment;
};
bool same_key(PublicKey const& a, PublicKey const& b);

// USER, else USERNAME, else "root". A set but empty value counts; one that is not UTF-8 does not.
std::string local_user();

// The configured identity files, else ~/.ssh/id_ed25519, id_ecdsa, id_rsa; regular files only
// (links followed).
std::vector<std::string> key_files(ssh_config::HostConfig const& host, std::string_view home);

// The key in `path` + ".pub": one OpenSSH public-key line, white space trimmed.
std::optional<PublicKey> public_key_of(std::string const& path);

// Everything one log-in needs besides the session. `exchange_limit` bounds each exchange with the
// server; `exchange_limit_text` names it in the time-out message.
struct LoginContext {
    ssh_session session { nullptr };
    ssh_config::HostConfig const* host { nullptr };
    LoginSettings const* settings { nullptr };
    std::string user;
    std::uint16_t port { 22 };
    std::shared_ptr<Prompter> prompter;
    Keyring* keyring { nullptr };
    std::string label; // The host label of the time-out message.
    std::chrono::milliseconds exchange_limit { std::chrono::seconds(30) }; // Each exchange with the server.
    std::string exchange_limit_text;
};

// Logs the session in: "none", the agent, the key files, the remembered password, then up to
// three password questions. Blocks: run it on the connection's thread.
Result<void> authenticate(LoginContext const& context);

// The password, then keyboard-interactive when the refusal lists it. True when logged in.
Result<bool> try_password(LoginContext const& context, std::string const& password, std::string const& label);

// "The connection to “{}” failed: {}" with libssh's error text.
Error ssh_error(std::string_view label, ssh_session session);

// The SSH wire encoding of a key's public part; empty when it cannot be made.
std::string public_blob(ssh_key key);

// Overwrites a secret before its memory goes.
void wipe(std::string& secret);

}

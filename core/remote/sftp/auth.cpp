/*
 * Logs in over an SSH session by trying one means after another: no credentials, agent keys, key
 * files, the remembered password, then passwords the user types. authenticate sets the order; a
 * step answers true for logged in, false for refused, which lets the next one run, or an Error
 * that ends the log-in. The agent and file steps share one list of offered keys, so the files step
 * can skip what the agent already tried. Prompts are waited for on the calling thread, which
 * therefore must not be one that the answers depend on.
 */
#include "core/remote/sftp/auth.h"

#include "core/remote/sftp/agent.h"
#include "core/remote/sftp/pending_call.h"
#include "core/util/base64.h"
#include "core/util/utf8.h"
#include "core/util/white_space.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace korvel::remote::sftp {

namespace {

constexpr int passphrase_questions = 3;
constexpr int password_questions = 3;
constexpr int keyboard_exchanges = 5;

std::optional<std::string> env_text(char const* name)
{
    char const* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    std::string text(value);
    // Bytes that aren't UTF-8 come out changed in the lossy copy, so a difference means the value
    // counts as unset.
    if (lossy_utf8(text) != text)
        return std::nullopt;
    return text;
}

bool is_regular_file(std::string const& path)
{
    struct stat st { };
    // stat follows symbolic links, so a link to a key file counts; a missing path is simply false.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Owns a key that libssh allocates through `&key`. It can't be copied, as two owners would free
// the key twice; one never filled stays null, which ssh_key_free accepts.
struct Key {
    ssh_key key { nullptr };
    Key() = default;
    Key(Key const&) = delete;
    Key& operator=(Key const&) = delete;
    ~Key() { ssh_key_free(key); }
};

// Notes that libssh wanted a passphrase, without giving one.
int note_asked(char const*, char*, size_t, int, int, void* userdata)
{
    *static_cast<bool*>(userdata) = true;
    // A negative result makes the import fail, which leaves the flag as the answer.
    return -1;
}

Error timed_out(LoginContext const& context)
{
    return Error::other("The connection to “" + context.label + "” failed: the server did not answer within "
        + context.exchange_limit_text);
}

// SSH_AUTH_AGAIN from auth_call means the exchange limit ran out.
Error request_failed(LoginContext const& context, int rc)
{
    if (rc == SSH_AUTH_AGAIN)
        return timed_out(context);
    return ssh_error(context.host->alias, context.session);
}

bool offered_already(std::vector<PublicKey> const& offered, PublicKey const& key)
{
    for (auto const& other : offered) {
        if (same_key(other, key))
            return true;
    }
    return false;
}

enum class Read { opened, skipped };

// Reads the private key, asking for its passphrase when it is encrypted.
Read read_private_key(LoginContext const& context, std::string const& path, Key& out)
{
    // The first import gives no passphrase. If it fails with `asked` set, the key is encrypted and
    // worth a question; if it fails without, the file is unusable and the user isn't bothered.
    bool asked = false;
    int rc = ssh_pki_import_privkey_file(path.c_str(), nullptr, note_asked, &asked, &out.key);
    if (rc == SSH_OK)
        return Read::opened;
    if (!asked)
        return Read::skipped;
    bool retry = false;
    for (int count = 1; count <= passphrase_questions; ++count) {
        // A declined question skips this key only, and the log-in goes on with the next one.
        // `retry` is false for the first question and true for the second and third.
        auto answer = context.prompter->passphrase(path, retry).wait();
        if (!answer)
            return Read::skipped;
        rc = ssh_pki_import_privkey_file(path.c_str(), answer->c_str(), nullptr, nullptr, &out.key);
        // Wiped before the result is looked at, so neither outcome leaves the passphrase in
        // memory.
        wipe(*answer);
        if (rc == SSH_OK)
            return Read::opened;
        retry = true;
    }
    return Read::skipped;
}

// True when logged in; an Error ends the log-in.
Result<bool> try_key_files(LoginContext const& context, std::vector<PublicKey>& offered)
{
    for (auto const& path : key_files(*context.host, context.settings->home)) {
        auto public_key = public_key_of(path);
        // Compared by the ".pub" file first, which saves a passphrase question for a key the agent
        // has already offered.
        if (public_key && offered_already(offered, *public_key))
            continue;
        Key key;
        if (read_private_key(context, path, key) == Read::skipped)
            continue;
        // The ".pub" file gives the key its comment before the comparison: the same key data
        // under another comment is another key, offered again.
        PublicKey read { public_blob(key.key), std::nullopt };
        if (public_key && public_key->blob == read.blob)
            read.comment = public_key->comment;
        // Checked again with the key data itself, for keys without a usable ".pub". Such a key has
        // no comment, so it matches an agent key with the same data whatever that one's comment
        // is.
        if (offered_already(offered, read))
            continue;
        offered.push_back(read);
        int rc = auth_call(context.session, context.exchange_limit,
            [&] { return ssh_userauth_publickey(context.session, nullptr, key.key); });
        if (rc == SSH_AUTH_SUCCESS)
            return true;
        // A partial success means the server wants a further method as well; here it is handled
        // like a refusal and the next key is tried.
        if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL)
            continue;
        return request_failed(context, rc);
    }
    return false;
}

}

// Not transitive, so it suits pairwise checks but not sorting or grouping: with the same blob,
// comments "a" and "b" differ, yet each matches a key without a comment.
bool same_key(PublicKey const& a, PublicKey const& b)
{
    // Agent identities and ".pub" lines always carry their comment (an empty one included) and
    // are compared with it. Only a key read from a private key file has none: libssh does not
    // give a private key's comment, so its key data alone must decide.
    if (a.blob != b.blob)
        return false;
    if (!a.comment || !b.comment)
        return true;
    return *a.comment == *b.comment;
}

std::string local_user()
{
    if (auto user = env_text("USER"))
        return *user;
    if (auto user = env_text("USERNAME"))
        return *user;
    return "root";
}

std::vector<std::string> key_files(ssh_config::HostConfig const& host, std::string_view home)
{
    std::vector<std::string> candidates = host.identity_files;
    // The default names stand in only when nothing is configured. Configured files that don't
    // exist leave the result empty and don't bring the defaults back.
    if (candidates.empty()) {
        for (char const* name : { "id_ed25519", "id_ecdsa", "id_rsa" })
            candidates.push_back(std::string(home) + "/.ssh/" + name);
    }
    std::vector<std::string> files;
    for (auto& path : candidates) {
        if (is_regular_file(path))
            files.push_back(std::move(path));
    }
    return files;
}

std::optional<PublicKey> public_key_of(std::string const& path)
{
    std::ifstream file(path + ".pub", std::ios::binary);
    if (!file)
        return std::nullopt;
    std::stringstream contents;
    contents << file.rdbuf();
    std::string text = contents.str();
    std::string_view line = trim_white_space(text);
    // Splits "type data comment": "ssh-ed25519 AAAA my laptop" gives the comment "my laptop",
    // spaces included. Without a third part the comment is an empty string, not an absent one, and
    // same_key treats those differently.
    auto type_end = line.find_first_of(" \t");
    if (type_end == std::string_view::npos)
        return std::nullopt;
    std::string type(line.substr(0, type_end));
    line = trim_white_space(line.substr(type_end));
    auto data_end = line.find_first_of(" \t");
    std::string data(line.substr(0, data_end));
    std::string comment(data_end == std::string_view::npos ? std::string_view() : trim_white_space(line.substr(data_end)));
    auto key_type = ssh_key_type_from_name(type.c_str());
    if (key_type == SSH_KEYTYPE_UNKNOWN)
        return std::nullopt;
    Key key;
    if (ssh_pki_import_pubkey_base64(data.c_str(), key_type, &key.key) != SSH_OK)
        return std::nullopt;
    // Exported again from the parsed key, so the blob has the same form as one taken from a
    // private key and the two can be compared.
    return PublicKey { public_blob(key.key), comment };
}

Error ssh_error(std::string_view label, ssh_session session)
{
    char const* text = session ? ssh_get_error(session) : nullptr;
    return Error::other("The connection to “" + std::string(label) + "” failed: " + (text && *text ? text : "unknown error"));
}

std::string public_blob(ssh_key key)
{
    char* text = nullptr;
    if (ssh_pki_export_pubkey_base64(key, &text) != SSH_OK || !text)
        return { };
    // Decoded to raw bytes because the agent lists its keys that way; the base64 text would never
    // equal an agent's blob. Failure gives an empty string.
    auto blob = decode_base64(text);
    ssh_string_free_char(text);
    return blob ? *blob : std::string();
}

void wipe(std::string& secret)
{
    // explicit_bzero isn't optimized away as a plain memset before a clear might be. It must come
    // before the clear, which sets the size to zero.
    if (!secret.empty())
        explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

// Tries the password method, then answers keyboard-interactive prompts with the same password.
// False means refused, so the caller may ask for another; an Error means the exchange itself
// failed or timed out.
Result<bool> try_password(LoginContext const& context, std::string const& password, std::string const& label)
{
    auto failed = [&](int rc) {
        return rc == SSH_AUTH_AGAIN ? timed_out(context) : ssh_error(label, context.session);
    };
    int rc = auth_call(context.session, context.exchange_limit,
        [&] { return ssh_userauth_password(context.session, nullptr, password.c_str()); });
    if (rc == SSH_AUTH_SUCCESS)
        return true;
    if (rc != SSH_AUTH_DENIED && rc != SSH_AUTH_PARTIAL)
        return failed(rc);
    // The list reflects the server's latest refusal, so this asks what it still accepts now.
    if (!(ssh_userauth_list(context.session, nullptr) & SSH_AUTH_METHOD_INTERACTIVE))
        return false;
    // The same call starts the exchange and, once answers are set, sends them; SSH_AUTH_INFO means
    // the server has sent prompts.
    auto exchange = [&] { return ssh_userauth_kbdint(context.session, nullptr, nullptr); };
    rc = auth_call(context.session, context.exchange_limit, exchange);
    for (int exchanges = 0;; ++exchanges) {
        if (exchanges == keyboard_exchanges)
            return false;
        if (rc == SSH_AUTH_SUCCESS)
            return true;
        if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL)
            return false;
        if (rc != SSH_AUTH_INFO)
            return failed(rc);
        int prompts = ssh_userauth_kbdint_getnprompts(context.session);
        for (int i = 0; i < prompts; ++i) {
            char echo = 0;
            ssh_userauth_kbdint_getprompt(context.session, static_cast<unsigned>(i), &echo);
            // Only prompts with hidden input get the password. "Password:" with echo 0 receives
            // it, while a prompt with echo 1 receives an empty answer.
            if (ssh_userauth_kbdint_setanswer(context.session, static_cast<unsigned>(i), echo ? "" : password.c_str()) < 0)
                return failed(SSH_AUTH_ERROR);
        }
        rc = auth_call(context.session, context.exchange_limit, exchange);
    }
}

Result<void> authenticate(LoginContext const& context)
{
    auto const& alias = context.host->alias;
    // libssh knows the server's methods only after this request, so it must come before
    // ssh_userauth_list. A server that needs no credentials lets the user in right here.
    int rc = auth_call(context.session, context.exchange_limit, [&] { return ssh_userauth_none(context.session, nullptr); });
    if (rc == SSH_AUTH_SUCCESS)
        return { };
    if (rc != SSH_AUTH_DENIED && rc != SSH_AUTH_PARTIAL)
        return request_failed(context, rc);
    int methods = ssh_userauth_list(context.session, nullptr);

    if (methods & SSH_AUTH_METHOD_PUBLICKEY) {
        std::vector<PublicKey> offered;
        if (context.settings->use_agent) {
            auto by_agent = TRY(try_agent(context, offered));
            if (by_agent)
                return { };
        }
        auto by_file = TRY(try_key_files(context, offered));
        if (by_file)
            return { };
    }

    if (!(methods & (SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_INTERACTIVE)))
        return Error::other("“" + alias + "” only accepts keys, and none of yours was accepted for " + context.user + ".");

    // Built from the resolved host name, not the alias, and from the same three values
    // forget_password uses.
    auto account = keyring_account(context.user, context.host->host_name, context.port);
    bool use_keyring = context.settings->use_keychain && context.keyring;
    if (use_keyring) {
        if (auto remembered = context.keyring->get(account)) {
            auto accepted = try_password(context, *remembered, alias);
            // Wiped before the result is examined, since the branches below return.
            wipe(*remembered);
            if (accepted.is_error())
                return accepted.release_error();
            if (accepted.value())
                return { };
            // Reached only when the server refused the password. A timeout or broken connection
            // has returned above, so it doesn't cost the user a remembered password that may still
            // be right.
            context.keyring->remove(account);
        }
    }

    bool retry = false;
    for (int count = 1; count <= password_questions; ++count) {
        // No answer ends the log-in as cancelled, not as failed; this is also how it ends when the
        // prompter declines every question.
        auto answer = context.prompter->password(context.user, alias, retry).wait();
        if (!answer)
            return Error::cancelled();
        auto accepted = try_password(context, answer->password, alias);
        if (accepted.is_error()) {
            wipe(answer->password);
            return accepted.release_error();
        }
        if (accepted.value()) {
            // Stored only after the server accepted it, so a mistyped password isn't remembered. A
            // failed store is ignored because the log-in has already succeeded, and the wipe has
            // to wait until the keyring has had the text.
            if (answer->remember && use_keyring)
                (void)context.keyring->set(account, answer->password);
            wipe(answer->password);
            return { };
        }
        wipe(answer->password);
        retry = true;
    }
    return Error::other("Could not log in to “" + alias + "” as " + context.user + ".");
}

}

/*
 * Runs an SSH server on a loopback port that follows its options, so that a client meets chosen
 * login answers, silences and hang-ups. The constructor prepares the host key, binds the port and
 * starts run(), which gives each accepted connection a thread in serve(). That does the key
 * exchange, answers messages one by one and passes an accepted sftp subsystem to serve_sftp().
 * Requests, answers and open sockets are shared with the test's thread under m_mutex. The
 * destructor stops the accepting thread first, then shuts the sockets down and joins the session
 * threads.
 */
#include "tests/support/scripted_server.h"

#include "core/remote/sftp/packet.h"
#include "tests/support/sshd.h"

#include <libssh/server.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace korvel::test {

namespace {

using Step = ScriptedServerOptions::Step;
namespace sftp = remote::sftp;

// Owns one message from ssh_message_get: the loop in serve() ends its passes by several continue
// and break paths, and each of them frees the message here.
struct Message {
    ssh_message message;
    explicit Message(ssh_message m) : message(m) { }
    Message(Message const&) = delete;
    Message& operator=(Message const&) = delete;
    ~Message() { ssh_message_free(message); }
};

// libssh marks some of the message API's getters deprecated in favour of server callbacks; the
// message loop reads better for a scripted server.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
char const* password_of(ssh_message message) { return ssh_message_auth_password(message); }
ssh_key public_key_of(ssh_message message) { return ssh_message_auth_pubkey(message); }
int public_key_state_of(ssh_message message) { return ssh_message_auth_publickey_state(message); }
#pragma GCC diagnostic pop

char const* method_name(int subtype)
{
    switch (subtype) {
    case SSH_AUTH_METHOD_NONE:
        return "none";
    case SSH_AUTH_METHOD_PASSWORD:
        return "password";
    case SSH_AUTH_METHOD_PUBLICKEY:
        return "publickey";
    case SSH_AUTH_METHOD_INTERACTIVE:
        return "keyboard-interactive";
    default:
        return "other";
    }
}

// Serves the SFTP start over `channel`: VERSION, then REALPATH answers, until the client goes.
void serve_sftp(ssh_channel channel, ScriptedServerOptions const& options)
{
    sftp::PacketFramer framer;
    char buffer[16384];
    for (;;) {
        // One read can bring part of a packet or several at once, so the channel is read only when
        // the framer holds no whole packet.
        auto next = framer.next();
        if (next.is_error())
            return;
        if (!next.value()) {
            int n = ssh_channel_read(channel, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            framer.append(std::string_view(buffer, static_cast<std::size_t>(n)));
            continue;
        }
        auto const& packet = *next.value();
        std::string reply;
        if (packet.type == sftp::fxp_init) {
            sftp::PacketWriter version(sftp::fxp_version);
            version.u32(3);
            // Offered for hang_up too, so that a client which then asks for the limits runs into
            // the close below.
            if (options.limits != ScriptedServerOptions::Limits::not_offered)
                version.string("limits@openssh.com").string("1");
            reply = version.finish();
        } else if (packet.type == sftp::fxp_extended && options.limits == ScriptedServerOptions::Limits::hang_up) {
            ssh_channel_close(channel);
            return;
        } else if (packet.type == sftp::fxp_realpath && options.home) {
            // A NAME reply with one entry: the request's id, the count 1, the name, its long form
            // (the same text here) and attribute flags of 0, so no attributes follow.
            reply = sftp::PacketWriter(sftp::fxp_name).u32(packet.id).u32(1).string(*options.home).string(*options.home)
                        .u32(0).finish();
        } else {
            // Whatever is not handled above is refused, including REALPATH when no home is set;
            // the connection stays open for the next request.
            reply = sftp::PacketWriter(sftp::fxp_status).u32(packet.id).u32(sftp::fx_failure).string("refused")
                        .string("").finish();
        }
        if (ssh_channel_write(channel, reply.data(), static_cast<std::uint32_t>(reply.size())) < 0)
            return;
    }
}

}

ScriptedServer::ScriptedServer(ScriptedServerOptions options) : m_options(std::move(options))
{
    // serve() loads the host key from this path anew for each connection, so the file has to
    // outlast the constructor.
    if (m_options.host_key.empty()) {
        m_options.host_key = m_folder / "host_ed25519";
        make_key(m_options.host_key, "ed25519", "", "scripted-host");
    }
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_file(m_options.host_key.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK)
        throw std::runtime_error("cannot read the host key " + m_options.host_key);
    char* base64 = nullptr;
    ssh_pki_export_pubkey_base64(key, &base64);
    m_host_key_pub = std::string(ssh_key_type_to_char(ssh_key_type(key))) + " " + base64;
    ssh_string_free_char(base64);
    ssh_key_free(key);

    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, which lets the kernel pick a free one; getsockname
    // then reads back which it was.
    sockaddr_in address { };
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 16) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the scripted server cannot listen");
    m_port = ntohs(address.sin_port);
    m_stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Started last, because run() polls both m_listener and m_stop from its first pass.
    m_thread = std::thread([this] { run(); });
}

ScriptedServer::~ScriptedServer()
{
    m_stopping = true;
    // run() polls without a timeout, so this event is what wakes it. Nobody reads the event back,
    // so it stays readable and ends each wait_until_gone() as well.
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_stop, &one, sizeof one);
    // Once run() has ended nothing more is added to m_open or m_sessions, so the steps below reach
    // every connection.
    m_thread.join();
    {
        // Wakes the blocking libssh calls of the connections being served.
        std::lock_guard lock(m_mutex);
        for (int fd : m_open)
            ::shutdown(fd, SHUT_RDWR);
    }
    // Joined with the lock given back, because serve() takes m_mutex to remove its socket before
    // it returns.
    for (auto& session : m_sessions)
        session.join();
    ::close(m_listener);
    ::close(m_stop);
}

std::string ScriptedServer::known_hosts_line() const
{
    // Brackets with a port are the known_hosts form for a host that is not on the standard port
    // 22.
    return "[127.0.0.1]:" + std::to_string(m_port) + " " + m_host_key_pub + "\n";
}

std::vector<std::string> ScriptedServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Holds one entry for each response to keyboard-interactive prompts, over all connections, in the
// order they were recorded.
std::vector<std::vector<std::string>> ScriptedServer::answers() const
{
    std::lock_guard lock(m_mutex);
    return m_answers;
}

// A connection counts from its accept until serve() has left the message loop.
int ScriptedServer::open_connections() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_open.size());
}

void ScriptedServer::record(std::string request)
{
    std::lock_guard lock(m_mutex);
    m_requests.push_back(std::move(request));
}

void ScriptedServer::run()
{
    while (!m_stopping) {
        pollfd fds[2] = { { m_listener, POLLIN, 0 }, { m_stop, POLLIN, 0 } };
        // The stop event wins over a client that is waiting at the same moment, so no connection
        // is accepted after it.
        if (::poll(fds, 2, -1) < 0 || fds[1].revents)
            return;
        int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++m_connections;
        std::lock_guard lock(m_mutex);
        // Listed before its thread starts, since serve() erases this entry at its end and relies
        // on finding it.
        m_open.push_back(fd);
        m_sessions.emplace_back([this, fd] { serve(fd); });
    }
}

bool ScriptedServer::authorized(ssh_key key) const
{
    for (auto const& path : m_options.authorized_keys) {
        ssh_key known = nullptr;
        // Only the public halves are compared. A file that cannot be read counts as no match, and
        // the next one is tried.
        bool same = ssh_pki_import_pubkey_file(path.c_str(), &known) == SSH_OK && ssh_key_cmp(known, key, SSH_KEY_CMP_PUBLIC) == 0;
        ssh_key_free(known);
        if (same)
            return true;
    }
    return false;
}

// Holds a connection open without a word until the client leaves or the server stops.
bool ScriptedServer::wait_until_gone(int fd)
{
    // POLLRDHUP reports that the client closed its side; bytes it merely sends do not end the
    // wait, as they would with POLLIN.
    pollfd fds[2] = { { fd, POLLRDHUP, 0 }, { m_stop, POLLIN, 0 } };
    ::poll(fds, 2, -1);
    return false;
}

void ScriptedServer::serve(int fd)
{
    // The bind object only carries the options for this connection; listening and accepting are
    // done on m_listener.
    ssh_bind bind = ssh_bind_new();
    int verbosity = SSH_LOG_NOLOG;
    ssh_bind_options_set(bind, SSH_BIND_OPTIONS_LOG_VERBOSITY, &verbosity);
    ssh_bind_options_set(bind, SSH_BIND_OPTIONS_HOSTKEY, m_options.host_key.c_str());
    if (!m_options.pubkey_algorithms.empty())
        ssh_bind_options_set(bind, SSH_BIND_OPTIONS_PUBKEY_ACCEPTED_KEY_TYPES, m_options.pubkey_algorithms.c_str());
    ssh_session session = ssh_new();
    ssh_channel channel = nullptr;
    auto const& o = m_options;
    // ssh_disconnect frees the session's channels: let go of ours first.
    auto hang_up = [&] {
        if (channel)
            ssh_channel_free(channel);
        // Cleared because hang_up() can run twice for a connection, in the loop and again at the
        // end, and the channel must be freed once.
        channel = nullptr;
        ssh_disconnect(session);
    };
    // The session owns the socket once accepted.
    bool accepted_fd = ssh_bind_accept_fd(bind, session, fd) == SSH_OK;
    if (accepted_fd && ssh_handle_key_exchange(session) == SSH_OK) {
        ssh_set_auth_methods(session, o.methods);
        int round = 0;
        bool done = false;
        while (!done) {
            ssh_message raw = ssh_message_get(session);
            if (!raw)
                break;
            Message message(raw);
            int type = ssh_message_type(raw);
            int subtype = ssh_message_subtype(raw);
            // Step::sftp is not found here, as no message stands for it: it is looked at once the
            // subsystem has been accepted.
            Step step = type == SSH_REQUEST_AUTH                                                        ? Step::auth
                : type == SSH_REQUEST_CHANNEL_OPEN                                                      ? Step::channel
                : type == SSH_REQUEST_CHANNEL && subtype == SSH_CHANNEL_REQUEST_SUBSYSTEM                ? Step::subsystem
                                                                                                        : Step::none;
            // Entries read like "password deploy". Responses to prompts are left out, as they
            // arrive as further auth messages of the same exchange and go to m_answers. Recording
            // comes before the silence and the hang-up, so a request that gets no reply is listed
            // too.
            if (type == SSH_REQUEST_AUTH && !(subtype == SSH_AUTH_METHOD_INTERACTIVE && ssh_message_auth_kbdint_is_response(raw)))
                record(std::string(method_name(subtype)) + " " + ssh_message_auth_user(raw));
            if (step != Step::none && step == o.silent_at) {
                // wait_until_gone() returns false, so done becomes true and the continue leaves
                // the loop.
                done = !wait_until_gone(fd);
                continue;
            }
            if (step != Step::none && step == o.hang_up_at) {
                hang_up();
                break;
            }
            if (type == SSH_REQUEST_AUTH) {
                // These are the methods that a refusal lists for the client as ones it can still
                // try.
                ssh_message_auth_set_methods(raw, o.methods);
                bool accepted = false;
                if (subtype == SSH_AUTH_METHOD_NONE) {
                    accepted = o.accept_none;
                } else if (subtype == SSH_AUTH_METHOD_PUBLICKEY && authorized(public_key_of(raw))) {
                    auto state = public_key_state_of(raw);
                    // A client may first offer a key without a signature, to ask whether it would
                    // do. That gets its own reply, so the common one below is skipped; the signed
                    // request that follows is accepted only if libssh found the signature valid.
                    // Both appear in requests().
                    if (state == SSH_PUBLICKEY_STATE_NONE) {
                        ssh_message_auth_reply_pk_ok_simple(raw);
                        continue;
                    }
                    accepted = state == SSH_PUBLICKEY_STATE_VALID;
                } else if (subtype == SSH_AUTH_METHOD_PASSWORD) {
                    // With no password set, every password is refused.
                    accepted = o.password && *o.password == password_of(raw);
                } else if (subtype == SSH_AUTH_METHOD_INTERACTIVE && !o.prompts.empty()) {
                    bool asking = true;
                    if (ssh_message_auth_kbdint_is_response(raw)) {
                        std::vector<std::string> given;
                        int count = ssh_userauth_kbdint_getnanswers(session);
                        for (int i = 0; i < count; ++i)
                            given.emplace_back(ssh_userauth_kbdint_getanswer(session, static_cast<unsigned>(i)));
                        {
                            std::lock_guard lock(m_mutex);
                            m_answers.push_back(given);
                        }
                        // With rounds at 2, the opening request sends the prompts, the first
                        // response makes round 1 and gets them again, and the second makes it 2
                        // and decides. Only the last response is compared with accepted_answers,
                        // though each one is recorded.
                        if (++round >= o.rounds) {
                            accepted = given == o.accepted_answers;
                            asking = false;
                        }
                    } else {
                        // A new request starts the count over, so a second try on the same
                        // connection goes through all its rounds again.
                        round = 0;
                    }
                    if (asking) {
                        // The texts point into the options' strings, which outlive the call. The
                        // echo flags are char because the call takes a char array, which a vector
                        // of bool cannot give.
                        std::vector<char const*> texts;
                        std::vector<char> echo;
                        for (auto const& [text, echoed] : o.prompts) {
                            texts.push_back(text.c_str());
                            echo.push_back(echoed ? 1 : 0);
                        }
                        ssh_message_auth_interactive_request(raw, "scripted", "answer, please",
                            static_cast<unsigned>(texts.size()), texts.data(), echo.data());
                        // The prompts are the reply to this message, so the success or refusal
                        // below must not follow.
                        continue;
                    }
                }
                if (accepted)
                    ssh_message_auth_reply_success(raw, 0);
                else
                    ssh_message_reply_default(raw);
            } else if (type == SSH_REQUEST_CHANNEL_OPEN && subtype == SSH_CHANNEL_SESSION && !channel) {
                // One session channel for each connection: while it is set, a further open falls
                // to the last branch and is refused.
                channel = ssh_message_channel_request_open_reply_accept(raw);
            } else if (step == Step::subsystem && o.offer_sftp && std::string(ssh_message_channel_request_subsystem(raw)) == "sftp") {
                ssh_message_channel_request_reply_success(raw);
                // The subsystem was granted just above, so both sftp settings strike when the
                // client already waits for its VERSION.
                if (o.silent_at == Step::sftp) {
                    wait_until_gone(fd);
                } else if (o.hang_up_at == Step::sftp) {
                    hang_up();
                } else {
                    serve_sftp(channel, o);
                }
                done = true;
            } else {
                ssh_message_reply_default(raw);
            }
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_open.erase(std::find(m_open.begin(), m_open.end(), fd));
    }
    if (!accepted_fd)
        ::close(fd);
    // Reached on every path, also after a failed key exchange, and before ssh_free so that the
    // channel goes before its session.
    hang_up();
    ssh_free(session);
    ssh_bind_free(bind);
}

}

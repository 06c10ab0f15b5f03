/*
 * Runs real OpenSSH programs as children for tests: an sshd with its own keys, configuration and
 * PAM service, and an ssh-agent that takes over SSH_AUTH_SOCK. Children are started through one
 * spawn helper, and readiness is judged from outside, by polling the log or the socket file. The
 * log is also what a probe connection is checked against, while /proc supplies the processes and
 * TCP queues of live connections. Destructors undo what reaches beyond the temporary folder:
 * processes, the PAM file and the environment variable.
 */
#include "tests/support/sshd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace korvel::test {

namespace {

// Returns the child's pid, or -1 when it could not be started. The caller must reap the child.
pid_t spawn(std::vector<std::string> const& argv, std::vector<std::string> const& environment, bool quiet)
{
    std::vector<char*> args;
    for (auto const& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** entry = environ; *entry; ++entry)
        env_text.emplace_back(*entry);
    for (auto const& entry : environment)
        env_text.push_back(entry);
    // Pointers are taken only once env_text is complete: a later push_back could move the strings
    // and leave the pointers dangling.
    std::vector<char*> env;
    for (auto const& entry : env_text)
        env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With an empty standard input, a program that asks a question gets end-of-file and cannot
    // hang on the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so rc is tested and errno is not.
    return rc == 0 ? pid : -1;
}

// Waits at most `grace` for the child to end, then kills it; reaps it either way.
void end_child(pid_t pid, std::chrono::milliseconds grace)
{
    auto until = std::chrono::steady_clock::now() + grace;
    int status = 0;
    // With WNOHANG, 0 means the child still runs. Its pid (now reaped) or -1 (no such child) ends
    // the loop.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void write_text(std::string const& path, std::string const& text, mode_t mode = 0644)
{
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the mode changes. chmod sets the exact mode, whatever the umask.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
}

}

// Blocks until the program ends, with no time limit. Only a normal exit with status 0 counts as
// success; death by a signal gives false.
bool run_quietly(std::vector<std::string> const& argv, std::vector<std::string> const& environment)
{
    pid_t pid = spawn(argv, environment, true);
    if (pid < 0)
        return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void make_key(std::string const& path, std::string const& type, std::string const& passphrase, std::string const& comment)
{
    // ssh-keygen asks before it overwrites a key, and with /dev/null as its input it would get no
    // answer. Removing a file that does not exist is no error.
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".pub");
    if (!run_quietly({ "/usr/bin/ssh-keygen", "-q", "-t", type, "-N", passphrase, "-C", comment, "-f", path }))
        throw std::runtime_error("ssh-keygen failed for " + path);
}

// Binding to port 0 lets the kernel choose a port, which getsockname then reads back. The port is
// released again on return, so callers must be ready to find it taken.
std::uint16_t free_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address { };
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Nothing here accepts, yet the kernel completes handshakes for the queue, so a client connects
// and then hears nothing. The socket is non-blocking so that take_connections() can stop when the
// queue is empty.
SilentListener::SilentListener()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address { };
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_fd, 16);
    socklen_t length = sizeof address;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
}

SilentListener::~SilentListener() { ::close(m_fd); }

// Empties the queue and hangs up on each client. With three connections waiting it returns 3, and
// 0 if called again before another arrives.
int SilentListener::take_connections()
{
    int count = 0;
    for (int fd; (fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++count)
        ::close(fd);
    return count;
}

bool SilentListener::wait_for_connection(std::chrono::milliseconds limit)
{
    // A listening socket is readable while a completed connection waits in its queue.
    pollfd entry { m_fd, POLLIN, 0 };
    // A timeout gives 0 and an error -1, both reported as false. The connection stays queued for
    // take_connections() to count.
    return ::poll(&entry, 1, static_cast<int>(limit.count())) == 1;
}

bool Sshd::can_run() { return ::geteuid() == 0 && ::access("/usr/sbin/sshd", X_OK) == 0; }

// Meant for when can_run() is false: for root it names a missing sshd without looking for it.
std::string Sshd::why_not()
{
    if (::geteuid() != 0)
        return "the sshd fixture needs root (PermitRootLogin, a PAM service file and /run/sshd)";
    return "/usr/sbin/sshd is not installed (scripts/deps installs openssh-server)";
}

Sshd::Sshd(SshdOptions options)
{
    if (!can_run())
        throw std::runtime_error(why_not());
    ::mkdir("/run/sshd", 0755);
    auto dir = m_folder.path();
    if (!run_quietly({ "/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir + "/host_ed25519" }))
        throw std::runtime_error("ssh-keygen failed for the host key");
    // It starts empty, so no key is accepted until authorize() appends one.
    write_text(dir + "/authorized_keys", "", 0600);
    // PAM names the service after the program: a link with a name of our own picks our file.
    std::string service = "korvel-test-sshd-" + std::to_string(::getpid()) + "-" + std::to_string(++s_started);
    // The process id and the counter keep the PAM files of several servers, and of test runs side
    // by side, apart.
    auto program = dir + "/" + service;
    std::filesystem::create_symlink("/usr/sbin/sshd", program);
    bool use_pam = options.password.has_value();
    if (use_pam) {
        // pam_exec hands the typed password to this script on standard input, ended by a NUL. The
        // script strips that and compares the bytes with the password file; exit status 0 accepts.
        write_text(dir + "/check_password",
            "#!/usr/bin/python3\nimport sys\n"
            "sys.exit(0 if sys.stdin.buffer.read().rstrip(b'\\0') == open(sys.argv[1], 'rb').read() else 1)\n",
            0755);
        write_text(dir + "/password", *options.password, 0600);
        // This file lies outside m_folder, so it must be unlinked explicitly. The name is stored
        // before the try block, where both the catch and the destructor can use it.
        m_pam_file = "/etc/pam.d/" + service;
        write_text(m_pam_file,
            "auth required pam_exec.so expose_authtok quiet " + dir + "/check_password " + dir + "/password\n"
            "auth required pam_permit.so\n" // pam_exec ignores pam_setcred; this answers it.
            "account required pam_permit.so\n"
            "session required pam_permit.so\n");
    }
    // A constructor that throws never runs its destructor, so the PAM file has to be removed in
    // the catch.
    try {
        // A port chosen here may be taken by another process before sshd binds it: sshd then says
        // so and exits, and another port is tried.
        for (int attempt = 0; attempt < 20 && m_pid < 0; ++attempt) {
            m_port = free_port();
            write_text(dir + "/sshd_config", config_text(options, dir, m_port));
            start(program);
        }
        if (m_pid < 0)
            throw std::runtime_error("sshd found no free port in 20 tries");
    } catch (...) {
        if (!m_pam_file.empty())
            ::unlink(m_pam_file.c_str());
        throw;
    }
}

std::string Sshd::config_text(SshdOptions const& options, std::string const& dir, std::uint16_t port)
{
    bool use_pam = options.password.has_value();
    // DEBUG1 makes sshd log the "Connection from" lines that probe() counts.
    std::string config = "ListenAddress 127.0.0.1:" + std::to_string(port) + "\n"
        "HostKey " + dir + "/host_ed25519\n"
        "PidFile " + dir + "/sshd.pid\n"
        "AuthorizedKeysFile " + dir + "/authorized_keys\n"
        "StrictModes no\n"
        "PermitRootLogin yes\n"
        "LogLevel DEBUG1\n"
        // Three refused passwords, each followed by keyboard-interactive, pass the default 6.
        "MaxAuthTries 20\n"
        "UsePAM " + std::string(use_pam ? "yes" : "no") + "\n"
        "PasswordAuthentication " + std::string(use_pam ? "yes" : "no") + "\n"
        "KbdInteractiveAuthentication " + std::string(use_pam ? "yes" : "no") + "\n";
    // Without this line sshd refuses requests for the sftp subsystem.
    if (!options.sftp_subsystem.empty())
        config += "Subsystem sftp " + options.sftp_subsystem + "\n";
    // Each line goes in front of the earlier ones, so of two lines with the same keyword the later
    // wins: { "X 1", "X 2" } gives "X 2", "X 1", then the defaults.
    for (auto const& line : options.config)
        config = line + "\n" + config; // sshd keeps the first value of a keyword.
    return config;
}

// Ends in one of three ways: m_pid is set once sshd listens, m_pid stays unset when the port was
// taken so that the caller tries another, or it throws with the log's text.
void Sshd::start(std::string const& program)
{
    auto dir = m_folder.path();
    auto log_path = dir + "/sshd.log";
    // sshd appends to its log, so an "Address already in use" left from the last attempt would be
    // taken for this one's.
    std::filesystem::remove(log_path);
    // -D keeps sshd in the foreground, so this pid is the listener itself and the parent of its
    // sessions.
    pid_t pid = spawn({ program, "-D", "-f", dir + "/sshd_config", "-E", log_path }, { }, true);
    if (pid < 0)
        throw std::runtime_error("sshd could not be started");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        auto text = read_file(log_path);
        // Logged once its socket listens; a connection test could reach another listener instead.
        if (text.find("Server listening on") != std::string::npos) {
            m_pid = pid;
            return;
        }
        int status = 0;
        bool ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (ended || std::chrono::steady_clock::now() > until) {
            // If waitpid already reaped the child, its pid may belong to another process by now
            // and must not be signalled.
            if (!ended) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            }
            if (text.find("Address already in use") != std::string::npos)
                return;
            throw std::runtime_error("sshd did not start: " + text);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Sshd::~Sshd()
{
    if (m_pid > 0) {
        // Stopped sessions are woken while the listener lives: once it is gone they get another
        // parent and can no longer be found below m_pid.
        freeze_sessions(false);
        ::kill(m_pid, SIGTERM);
        end_child(m_pid, std::chrono::seconds(10));
    }
    if (!m_pam_file.empty())
        ::unlink(m_pam_file.c_str());
}

std::string Sshd::host_key_pub() const { return read_file(m_folder / "host_ed25519.pub"); }

std::string Sshd::known_hosts_line() const
{
    auto pub = host_key_pub();
    auto type_end = pub.find(' ');
    auto data_end = pub.find_first_of(" \n", type_end + 1);
    return "[127.0.0.1]:" + std::to_string(m_port) + " " + pub.substr(0, data_end) + "\n";
}

// sshd reads this file at each login, so a key added here works without a restart.
void Sshd::authorize(std::string const& pub_path)
{
    std::ofstream(m_folder / "authorized_keys", std::ios::app) << read_file(pub_path);
}

std::string Sshd::log() const { return read_file(m_folder / "sshd.log"); }

// The whole of each connection stops, the process that serves its channel included, as when a
// network drops without a reset.
void Sshd::freeze_sessions(bool frozen) { signal_below_listener(frozen ? SIGSTOP : SIGCONT); }

void Sshd::kill_sessions() { signal_below_listener(SIGKILL); }

// Every process below the listener: a connection's processes and what they started.
void Sshd::signal_below_listener(int signal)
{
    // A snapshot of pid to parent for the whole system, taken first so that ancestry can be
    // followed over several generations.
    std::map<int, int> parents;
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        auto stat = read_file(entry.path().string() + "/stat");
        // The program name stands in parentheses and may itself hold blanks or ")", so parsing
        // starts after the last one: "812 (a) b) S 700" gives state S and parent 700.
        auto close = stat.rfind(')');
        int parent = 0;
        char state = 0;
        if (close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2)
            parents[std::atoi(entry.path().filename().c_str())] = parent;
    }
    for (auto [pid, parent] : parents) {
        // Climbs from the parent towards init. With listener 700, session 812 and its child 830,
        // the walk for 830 goes 812, 700 and matches. The listener's own walk starts above it, so
        // it is not signalled. A parent missing from the snapshot ends the walk.
        for (int up = parent; up > 1; up = parents.contains(up) ? parents[up] : 0) {
            if (up == m_pid) {
                ::kill(pid, signal);
                break;
            }
        }
    }
}

std::vector<int> Sshd::session_pids() const
{
    // The children of the listening sshd serve one connection each.
    std::vector<int> pids;
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        auto stat = read_file(entry.path().string() + "/stat");
        auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        int parent = 0;
        char state = 0;
        // A zombie has ended and only awaits reaping by the listener, so it does not count as a
        // session.
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == m_pid && state != 'Z')
            pids.push_back(std::stoi(entry.path().filename().string()));
    }
    return pids;
}

std::size_t Sshd::unread_bytes() const
{
    // The kernel's table of TCP sockets: the queues are hexadecimal "tx:rx", state 01 established.
    std::size_t unread = 0;
    for (char const* table : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        std::istringstream lines(read_file(table));
        std::string line;
        // The first line holds the column titles.
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues;
            fields >> slot >> local >> remote >> state >> queues;
            auto colon = local.rfind(':');
            // Only sockets whose local port is the server's count, which leaves out the client's
            // end of the same connection. The port is hexadecimal: "0100007F:1F90" is port 8080.
            if (state != "01" || colon == std::string::npos || std::stoul(local.substr(colon + 1), nullptr, 16) != m_port)
                continue;
            // The part after the colon is what the server has received but not yet read:
            // "00000000:00000A00" adds 2560 bytes.
            unread += std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
        }
    }
    return unread;
}

// Returns once sshd has logged a new connection, which shows that the listener is still accepting.
// Any new connection raises the count, so no other client should connect meanwhile.
void Sshd::probe()
{
    auto count = [this] {
        auto text = log();
        int found = 0;
        for (auto at = text.find("Connection from"); at != std::string::npos; at = text.find("Connection from", at + 1))
            ++found;
        return found;
    };
    // Counted before connecting, or a quickly logged probe would already be included and the wait
    // would run to its limit.
    int before = count();
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address { };
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (connected && count() == before && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::close(fd);
    if (!connected || count() == before)
        throw std::runtime_error("the server did not log a probe connection");
}

int Sshd::session_count() const { return static_cast<int>(session_pids().size()); }

SshAgent::SshAgent()
{
    m_socket = m_folder / "agent.sock";
    m_pid = spawn({ "/usr/bin/ssh-agent", "-D", "-a", m_socket }, { }, true);
    if (m_pid < 0)
        throw std::runtime_error("ssh-agent could not be started");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The socket file appears when the agent binds it, so its presence serves as the sign of
    // readiness.
    while (::access(m_socket.c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(m_pid, SIGKILL);
            end_child(m_pid, std::chrono::seconds(5));
            throw std::runtime_error("ssh-agent did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The environment changes only after the agent is up, so a failed start leaves it untouched.
    // m_saved stays empty if the variable was not set, which tells the destructor to unset it.
    if (char const* old = std::getenv("SSH_AUTH_SOCK"))
        m_saved = old;
    ::setenv("SSH_AUTH_SOCK", m_socket.c_str(), 1);
}

SshAgent::~SshAgent()
{
    // Restores what this object found, so nested agents must be destroyed in the reverse order of
    // their creation.
    if (m_saved)
        ::setenv("SSH_AUTH_SOCK", m_saved->c_str(), 1);
    else
        ::unsetenv("SSH_AUTH_SOCK");
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        end_child(m_pid, std::chrono::seconds(10));
    }
}

// Waits for ssh-add to finish, so the agent holds the key on return.
void SshAgent::add(std::string const& key_path)
{
    if (!run_quietly({ "/usr/bin/ssh-add", "-q", key_path }, { "SSH_AUTH_SOCK=" + m_socket }))
        throw std::runtime_error("ssh-add failed for " + key_path);
}

}

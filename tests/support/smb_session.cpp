/*
 * Spawns the Python script that runs the servers and the bus, and ties its life to one object. The
 * constructor gives the script a pipe for input and one for output, blocks until it prints one
 * line of JSON, and copies ports, folders and credentials from that line. The input pipe then
 * stays open until the destructor closes it and waits for the script to end.
 */
#include "tests/support/smb_session.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace korvel::test {

namespace {

bool executable(char const* path) { return ::access(path, X_OK) == 0; }

// Reads byte by byte so that nothing past the line feed is consumed. End-of-file or an error also
// ends the line, so the result may be partial or empty.
std::string read_line(int fd)
{
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

}

std::string SmbSession::why_not()
{
    if (::geteuid() != 0)
        return "needs root: smbd maps the share's user to root, and only root may mount FUSE here";
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return "there is no /dev/fuse for GVfs's FUSE folder";
    for (char const* program : { "/usr/sbin/smbd", "/usr/bin/smbpasswd", "/usr/libexec/gvfsd", "/usr/libexec/gvfsd-fuse",
             "/usr/libexec/gvfsd-smb", "/usr/bin/dbus-daemon", "/usr/bin/fusermount3", "/usr/bin/python3" }) {
        if (!executable(program))
            return std::string("needs ") + program + " (scripts/deps installs samba, gvfs-backends and gvfs-fuse)";
    }
    return "";
}

SmbSession& SmbSession::shared()
{
    // Built once even when threads race here; if the constructor throws, the next call tries
    // again.
    static SmbSession session;
    return session;
}

SmbSession::SmbSession()
{
    int input[2];
    int output[2];
    // Close-on-exec keeps input[1] out of the script: holding its own input open, it would never
    // read end-of-file.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::string script = std::string(KORVEL_SOURCE_DIR) + "/tests/support/test_smb_session.py";
    std::string folder = m_folder.path();
    char* argv[] = { const_cast<char*>("/usr/bin/python3"), script.data(), folder.data(), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    m_input = input[1];
    if (rc != 0) {
        ::close(output[0]);
        throw std::runtime_error("could not start test_smb_session.py");
    }
    // The parent's output[1] is closed by now; otherwise a script that died without a word would
    // leave this read blocked.
    auto line = read_line(output[0]);
    ::close(output[0]);
    // With exceptions off, malformed or empty text gives a discarded value, which is not an
    // object, and so reaches the throw below.
    auto ready = nlohmann::json::parse(line, nullptr, false);
    if (!ready.is_object() || !ready.contains("port"))
        throw std::runtime_error("test_smb_session.py did not start: " + line);
    m_port = ready["port"].get<std::uint16_t>();
    m_fuse = ready["fuse"].get<std::string>();
    m_guest = ready["guest"].get<std::string>();
    m_secret = ready["secret"].get<std::string>();
    m_user = ready["user"].get<std::string>();
    m_password = ready["password"].get<std::string>();
    m_other_port = ready["otherPort"].get<std::uint16_t>();
    m_server_group = ready["pids"][0].get<pid_t>();
    m_other_server_group = ready["pids"][3].get<pid_t>();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ready["bus"].get<std::string>().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", ready["runtime"].get<std::string>().c_str(), 1);
    ::setenv("GVFS_REMOTE_VOLUME_MONITOR_IGNORE", "1", 1);
}

SmbSession::~SmbSession()
{
    // Its end of the pipe reads end-of-file; the script then unmounts and stops every server.
    ::close(m_input);
    // Waiting here keeps m_folder, destroyed after this body, in place until the script has ended.
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

std::string SmbSession::url_on(std::uint16_t port, std::string const& rest) const
{
    return "smb://127.0.0.1:" + std::to_string(port) + "/" + rest;
}

std::string SmbSession::share_folder_on(std::uint16_t port, std::string const& share, std::string const& user) const
{
    return m_fuse + "/smb-share:port=" + std::to_string(port) + ",server=127.0.0.1,share=" + share
        + (user.empty() ? "" : ",user=" + user);
}

}

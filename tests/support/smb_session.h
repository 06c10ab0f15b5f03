#pragma once

// A Samba server on 127.0.0.1 and a private session bus with GVfs, for the tests that mount
// shares (tests/support/test_smb_session.py starts and stops them). Shares: "guestshare", open
// to guests, and "secretshare", for user() with password() only. A second server on another port
// offers the same shares, for the tests that freeze one server while the other mounts.

#include "tests/support/temp_dir.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace korvel::test {

class SmbSession {
public:
    // What the machine lacks for it ("" when nothing): root, FUSE, smbd, GVfs.
    static std::string why_not();

    // The process's one session, started on first use and stopped at exit. It points
    // DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR and GVFS_REMOTE_VOLUME_MONITOR_IGNORE at itself:
    // start it before anything in the process asks GIO for its file systems.
    static SmbSession& shared();

    ~SmbSession();
    SmbSession(SmbSession const&) = delete;
    SmbSession& operator=(SmbSession const&) = delete;

    std::uint16_t port() const { return m_port; }
    std::uint16_t other_port() const { return m_other_port; }
    // "smb://127.0.0.1:PORT/" followed by `rest`, on the first server or on `port`.
    std::string url(std::string const& rest) const { return url_on(m_port, rest); }
    std::string url_on(std::uint16_t port, std::string const& rest) const;
    std::string const& fuse_root() const { return m_fuse; }
    std::string const& guest_folder() const { return m_guest; }
    std::string const& secret_folder() const { return m_secret; }
    std::string const& user() const { return m_user; }
    std::string const& password() const { return m_password; }
    // smbd's process group: smbd and the servers it forked for its connections.
    pid_t server_group() const { return m_server_group; }
    pid_t other_server_group() const { return m_other_server_group; }
    // The folder GVfs gives a mounted share ("smb-share:port=…,server=127.0.0.1,share=…[,user=…]"),
    // of the first server or of the one on `port`.
    std::string share_folder(std::string const& share, std::string const& user = "") const
    {
        return share_folder_on(m_port, share, user);
    }
    std::string share_folder_on(std::uint16_t port, std::string const& share, std::string const& user = "") const;

private:
    SmbSession();

    TempDir m_folder;
    pid_t m_pid { -1 };
    int m_input { -1 }; // Closing it stops the session.
    std::uint16_t m_port { 0 };
    std::uint16_t m_other_port { 0 };
    pid_t m_server_group { -1 };
    pid_t m_other_server_group { -1 };
    std::string m_fuse, m_guest, m_secret, m_user, m_password;
};

}

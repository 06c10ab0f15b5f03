#pragma once

// A logged-in Sftp session against a real sshd on 127.0.0.1, whose files are this machine's:
// a test prepares folders under files() and names them with at().

#include "core/remote/sftp/connect.h"
#include "tests/support/async.h"
#include "tests/support/no_questions.h"
#include "tests/support/sshd.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace korvel::remote::sftp::test_support {

using NoPrompter = test::NoQuestions;
using NoKeyring = test::EmptyKeyring;

class SftpFixture : public test::HomeTest {
protected:
    void SetUp() override
    {
        test::HomeTest::SetUp();
        if (!test::Sshd::can_run())
            GTEST_SKIP() << test::Sshd::why_not();
        std::filesystem::create_directories(home() + "/.ssh");
        ::unsetenv("SSH_AUTH_SOCK");
        test::make_key(home() + "/.ssh/id_ed25519");
    }

    // Starts a server with `options` and logs in to it.
    std::shared_ptr<Sftp> open(test::SshdOptions options = { }, ConnectLimits limits = { })
    {
        // sshd starts a subsystem command through the user's shell: keep that off the real home's
        // start-up files.
        options.config.push_back("SetEnv HOME=" + home());
        m_sshd = std::make_unique<test::Sshd>(std::move(options));
        m_sshd->authorize(home() + "/.ssh/id_ed25519.pub");
        std::ofstream(home() + "/.ssh/known_hosts", std::ios::trunc) << m_sshd->known_hosts_line();
        return connect(limits);
    }

    // Another session to the same server.
    std::shared_ptr<Sftp> connect(ConnectLimits limits = { })
    {
        limits.keyring = &m_keyring;
        auto url = RemoteUrl::parse(server());
        auto sftp = test::block_on(sftp_connect(LoginSettings { home(), true, true }, url.value(),
            std::make_shared<NoPrompter>(), limits));
        if (sftp.is_error()) {
            ADD_FAILURE() << sftp.error().message();
            return nullptr;
        }
        return sftp.release_value();
    }

    std::string server() const { return "sftp://root@127.0.0.1:" + std::to_string(m_sshd->port()); }
    // The location of a path on this machine.
    std::string at(std::string const& path) const { return server() + path; }
    test::TempDir const& files() const { return m_files; }
    test::Sshd& sshd() { return *m_sshd; }

private:
    std::unique_ptr<test::Sshd> m_sshd;
    test::TempDir m_files;
    NoKeyring m_keyring;
};

}

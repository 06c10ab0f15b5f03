/*
 * Runs the SFTP login against a real sshd, with the agent's socket behind a counting proxy, to pin
 * which keys are offered and which are left alone. The tests make throwaway keys, authorize some
 * of them, write known_hosts and, where the case needs it, a client config in the temporary home,
 * and then connect. The first two judge the result from both ends: the proxy's count of
 * signatures, and the fingerprints in sshd's log. The last one goes by the error message alone.
 */
#include "core/remote/sftp/connect.h"
#include "tests/core/remote/sftp/connect_fixture.h"
#include "tests/support/agent_proxy.h"

#include <gtest/gtest.h>

#include <libssh/libssh.h>
#include <sys/stat.h>

namespace korvel::remote::sftp {
namespace {

using namespace test_fixture;

constexpr auto sign = test::AgentProxy::sign_request;

// Agent keys and key files against the real sshd, the agent seen through the counting proxy.
class AgentLoginTest : public ConnectTest {
protected:
    void SetUp() override
    {
        ConnectTest::SetUp();
        // Skipping inside SetUp keeps the test body from running, so the tests below need no check
        // of their own.
        if (!test::Sshd::can_run())
            GTEST_SKIP() << test::Sshd::why_not();
    }

    // "SHA256:…" of a public key file, as sshd logs it.
    static std::string fingerprint(std::string const& pub)
    {
        ssh_key key = nullptr;
        // A failed import marks the test as failed and leaves the key null; the hash is then
        // skipped and the text comes back empty.
        EXPECT_EQ(ssh_pki_import_pubkey_file(pub.c_str(), &key), SSH_OK) << pub;
        unsigned char* hash = nullptr;
        size_t length = 0;
        std::string text;
        if (key && ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) == 0) {
            // libssh allocates both the hash and the printable text, so each goes back through its
            // own free function.
            char* printable = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
            text = printable;
            ssh_string_free_char(printable);
            ssh_clean_pubkey_hash(&hash);
        }
        ssh_key_free(key);
        return text;
    }
};

TEST_F(AgentLoginTest, PlainKeysAreOfferedInTurnAndCertificatesNever)
{
    // The agent holds a refused key, a certificate for it that the server would take, and an
    // authorized key, in that order.
    auto ca = temp() / "ca";
    test::make_key(ca, "ed25519", "", "ca");
    auto refused = temp() / "refused";
    auto accepted = temp() / "accepted";
    test::make_key(refused, "ed25519", "", "refused");
    test::make_key(accepted, "ed25519", "", "accepted");
    // Signing with the CA writes refused-cert.pub beside the key, valid for the principal root,
    // the user the test logs in as.
    ASSERT_TRUE(test::run_quietly({ "/usr/bin/ssh-keygen", "-q", "-s", ca, "-I", "cert", "-n", "root", refused + ".pub" }));
    // With the CA trusted, sshd would let the certificate in. If the client offered it, the login
    // would succeed with it and the log would say so.
    test::Sshd sshd({ .config = { "TrustedUserCAKeys " + ca + ".pub" } });
    sshd.authorize(accepted + ".pub");
    trust_server(sshd);
    test::SshAgent agent;
    agent.add(refused); // Adds refused-cert.pub with it.
    agent.add(accepted);
    test::AgentProxy proxy(agent.socket());

    ASSERT_OK(connect(server(sshd)));
    auto log = sshd.log();
    EXPECT_NE(log.find("Accepted publickey for root from 127.0.0.1"), std::string::npos) << log;
    EXPECT_NE(log.find(fingerprint(accepted + ".pub")), std::string::npos) << log;
    // sshd appends CERT to the key type when it logs a certificate, so the word's absence shows
    // that a plain key was used.
    EXPECT_EQ(log.find("CERT"), std::string::npos) << log;
    EXPECT_EQ(proxy.count(sign), 1); // The refused key was never signed with.
    EXPECT_EQ(proxy.connections(), 1);
}

TEST_F(AgentLoginTest, IdentitiesOnlyFiltersTheAgent)
{
    auto agent_key = temp() / "agent_key";
    test::make_key(agent_key, "ed25519", "", "agent-key");
    auto file_key = ssh_dir() + "/file_key";
    test::make_key(file_key, "ed25519", "", "file-key");
    test::Sshd sshd;
    sshd.authorize(agent_key + ".pub");
    sshd.authorize(file_key + ".pub");
    trust_server(sshd);
    // The same key under a second path, with its ".pub", lets the config list a key that the agent
    // holds too.
    auto copy_of_agent_key = ssh_dir() + "/agent_copy";
    std::filesystem::copy_file(agent_key, copy_of_agent_key);
    std::filesystem::copy_file(agent_key + ".pub", copy_of_agent_key + ".pub");
    ::chmod(copy_of_agent_key.c_str(), 0600);
    // Both fingerprints are read from ".pub" files, so this has to come before file_key.pub is
    // removed.
    auto file_fingerprint = fingerprint(file_key + ".pub");
    auto agent_fingerprint = fingerprint(agent_key + ".pub");
    std::filesystem::remove(file_key + ".pub");
    test::SshAgent agent;
    agent.add(agent_key);
    test::AgentProxy proxy(agent.socket());

    struct Case {
        char const* name;
        std::string config;
        int signs; // 1: the agent key logged in; 0: it was never offered.
        std::string accepted; // The fingerprint in sshd's "Accepted" line.
    };
    Case cases[] = {
        // The listed file has no ".pub": the filter is empty, the file itself still logs in.
        { "listed key without .pub", "IdentitiesOnly yes\n  IdentityFile " + file_key, 0, file_fingerprint },
        { "nothing listed", "IdentitiesOnly yes", 1, agent_fingerprint },
        { "listed key held by the agent", "IdentitiesOnly yes\n  IdentityFile " + copy_of_agent_key, 1, agent_fingerprint },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        write_ssh_file("config", "Host *\n  " + c.config + "\n");
        // One proxy and one sshd serve all three cases, so signatures and log text are measured
        // from where the previous case stopped.
        int before = proxy.count(sign);
        auto log_before = sshd.log().size();
        ASSERT_OK(connect(server(sshd)));
        EXPECT_EQ(proxy.count(sign) - before, c.signs);
        auto log = sshd.log().substr(log_before);
        auto accepted_at = log.find("Accepted publickey");
        ASSERT_NE(accepted_at, std::string::npos) << log;
        // The search starts at the "Accepted" line, because a key's fingerprint may also be logged
        // earlier, when it is merely offered.
        EXPECT_NE(log.find(c.accepted, accepted_at), std::string::npos) << log;
    }
}

TEST_F(AgentLoginTest, ConfiguredFilesThatAreAllMissingUseNoDefault)
{
    test::Sshd sshd;
    // This key has a default name and is authorized, so it would log in if the defaults were
    // tried. The failure below shows that a configured IdentityFile replaces them even when it
    // does not exist.
    test::make_key(ssh_dir() + "/id_ed25519");
    sshd.authorize(ssh_dir() + "/id_ed25519.pub");
    trust_server(sshd);
    write_ssh_file("config", "Host *\n  IdentityFile ~/.ssh/missing\n");
    auto sftp = connect(server(sshd));
    ASSERT_TRUE(sftp.is_error());
    EXPECT_EQ(sftp.error().message(), "“127.0.0.1” only accepts keys, and none of yours was accepted for root.");
}

}
}

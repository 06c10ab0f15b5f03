// Connects and logs in to a local sshd with an agent key 20 times with sftp_connect, and as many
// times with OpenSSH's `ssh -o BatchMode=yes host true`, and prints both times and their ratio
// (the target is at most 1.2). Needs root for the test sshd (as the tests do).
// Usage: korvel_connect_bench [rounds] (default 20)
#include "core/remote/sftp/connect.h"
#include "tests/support/async.h"
#include "tests/support/sshd.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
namespace sftp = korvel::remote::sftp;

// The host key is known and the agent's key is accepted: nothing is ever asked.
class NoQuestions : public korvel::remote::Prompter {
public:
    korvel::remote::Question<bool> trust_host(std::string, std::string, std::string) override
    {
        return korvel::remote::Question<bool>::settled(false);
    }
    korvel::remote::Question<std::optional<std::string>> passphrase(std::string, bool) override
    {
        return korvel::remote::Question<std::optional<std::string>>::settled(std::nullopt);
    }
    korvel::remote::Question<std::optional<korvel::remote::PasswordReply>> password(std::string, std::string, bool) override
    {
        return korvel::remote::Question<std::optional<korvel::remote::PasswordReply>>::settled(std::nullopt);
    }
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    if (!korvel::test::Sshd::can_run()) {
        std::printf("skipped: %s\n", korvel::test::Sshd::why_not().c_str());
        return 0;
    }
    korvel::test::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    std::filesystem::create_directories(home / ".ssh");
    korvel::test::Sshd sshd;
    korvel::test::make_key(home / "agent_key", "ed25519", "", "bench");
    sshd.authorize(home / "agent_key.pub");
    korvel::test::SshAgent agent;
    agent.add(home / "agent_key");
    auto known_hosts = home / ".ssh/known_hosts";
    std::ofstream(known_hosts) << sshd.known_hosts_line();
    auto port = std::to_string(sshd.port());

    auto url = korvel::remote::RemoteUrl::parse("sftp://root@127.0.0.1:" + port);
    auto prompter = std::make_shared<NoQuestions>();
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        sftp::ConnectLimits limits;
        auto session = korvel::test::block_on(
            sftp::sftp_connect(sftp::LoginSettings { home.path(), true, false }, url.value(), prompter, limits));
        if (session.is_error()) {
            std::printf("sftp_connect failed: %s\n", session.error().message().c_str());
            return 1;
        }
    }
    double ours = seconds_since(start);

    start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        bool ok = korvel::test::run_quietly({ "/usr/bin/ssh", "-F", "/dev/null", "-o", "BatchMode=yes",
            "-o", "UserKnownHostsFile=" + known_hosts, "-o", "GlobalKnownHostsFile=/dev/null", "-p", port,
            "root@127.0.0.1", "true" });
        if (!ok) {
            std::printf("ssh failed\n");
            return 1;
        }
    }
    double theirs = seconds_since(start);

    std::printf("sftp_connect: %d log-ins in %.3f s (%.1f ms each)\n", rounds, ours, ours * 1000 / rounds);
    std::printf("ssh true:     %d log-ins in %.3f s (%.1f ms each)\n", rounds, theirs, theirs * 1000 / rounds);
    std::printf("ratio: %.2f (target at most 1.2)\n", ours / theirs);
    return 0;
}

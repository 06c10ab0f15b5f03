// Connects and logs in to a local sshd with an agent key 20 times with sftp_connect, and as many
// times with OpenSSH's `ssh -o BatchMode=yes host true`, and prints both times and their ratio
// (the target is at most 1.2). `true` runs through the remote user's login shell and its rc
// files, which can cost more than the log-in itself, so OpenSSH is also timed starting the sftp
// subsystem (`ssh -s host sftp`), as sftp_connect does. Needs root for the test sshd (as the
// tests do).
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
#include <vector>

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

    auto time_ssh = [&](std::vector<std::string> const& command) {
        // A login shell whose rc files hang must not hang the benchmark.
        std::vector<std::string> argv { "/usr/bin/timeout", "30", "/usr/bin/ssh", "-F", "/dev/null", "-o", "BatchMode=yes", "-o",
            "UserKnownHostsFile=" + known_hosts, "-o", "GlobalKnownHostsFile=/dev/null", "-p", port };
        argv.insert(argv.end(), command.begin(), command.end());
        auto started = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            if (!korvel::test::run_quietly(argv))
                return -1.0;
        }
        return seconds_since(started);
    };
    double subsystem = time_ssh({ "-s", "root@127.0.0.1", "sftp" });
    double shell = time_ssh({ "root@127.0.0.1", "true" });

    auto report = [&](char const* name, double seconds) {
        if (seconds < 0) {
            std::printf("%-22s failed\n", name);
            return;
        }
        std::printf("%-22s %d log-ins in %.3f s (%.1f ms each), sftp_connect takes %.2f times as long\n", name,
            rounds, seconds, seconds * 1000 / rounds, ours / seconds);
    };
    std::printf("%-22s %d log-ins in %.3f s (%.1f ms each)\n", "sftp_connect:", rounds, ours, ours * 1000 / rounds);
    report("ssh -s host sftp:", subsystem);
    report("ssh host true:", shell);
    std::printf("target: at most 1.2 times as long\n");
    return 0;
}

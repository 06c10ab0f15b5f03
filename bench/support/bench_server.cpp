/*
 * Sets up a private sshd with its own home, key and known_hosts, opens sessions to it, and times
 * single transfers. A benchmark constructs a BenchServer first, passes the Vfs from connect to
 * timed_transfer as one side, and gets seconds back. Errors end the process, so a returned time
 * belongs to a transfer that reported none.
 */
#include "bench/support/bench_server.h"

#include "core/remote/sftp/connect.h"
#include "core/transfer/transfer.h"
#include "tests/support/async.h"
#include "tests/support/no_questions.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace korvel::bench {

namespace {

[[noreturn]] void fail(std::string const& what)
{
    std::fprintf(stderr, "bench: %s\n", what.c_str());
    std::exit(1);
}

}

// The order matters: the key must exist before it is authorized, and the server must be running
// before its known_hosts line can be written.
BenchServer::BenchServer(std::vector<std::string> config)
{
    ::setenv("HOME", m_home.path().c_str(), 1);
    ::unsetenv("SSH_AUTH_SOCK");
    std::filesystem::create_directories(m_home / ".ssh");
    test::make_key(m_home / ".ssh/id_ed25519");
    test::SshdOptions options;
    options.config = std::move(config);
    // sshd starts the subsystem through the user's shell: keep that off the real home.
    options.config.push_back("SetEnv HOME=" + m_home.path());
    m_sshd = std::make_unique<test::Sshd>(options);
    m_sshd->authorize(m_home / ".ssh/id_ed25519.pub");
    std::ofstream(m_home / ".ssh/known_hosts") << m_sshd->known_hosts_line();
}

std::shared_ptr<Vfs> BenchServer::connect()
{
    auto url = remote::RemoteUrl::parse(root());
    // limits keeps only a pointer to the keyring; being static, it outlives the call.
    static test::EmptyKeyring keyring;
    remote::sftp::ConnectLimits limits;
    limits.keyring = &keyring;
    auto connected = test::block_on(remote::sftp::sftp_connect(remote::sftp::LoginSettings { home(), false, false },
        url.value(), std::make_shared<test::NoQuestions>(), limits));
    if (connected.is_error())
        fail(connected.error().message());
    return connected.release_value();
}

double timed_transfer(std::shared_ptr<Vfs> from, std::shared_ptr<Vfs> to, ops::JobKind kind,
    std::vector<std::string> sources, std::string destination)
{
    QuietReporter reporter;
    std::atomic<bool> cancel { false };
    transfer::Sides sides { std::move(from), std::move(to), false, false, { } };
    ops::JobSpec spec { kind, std::move(sources), std::move(destination), ops::ConflictPolicy::Replace };
    // The clock starts once the sides and the job are built, so their setup is not counted.
    auto start = std::chrono::steady_clock::now();
    auto outcome = test::block_on(transfer::run_transfer(std::move(sides), reporter, std::move(spec), cancel));
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (outcome.is_error())
        fail(outcome.error().message());
    // A transfer can succeed as a whole and still list failed items; the first one's message is
    // reported.
    if (!outcome.value().errors.empty())
        fail(outcome.value().errors.front().message);
    return seconds;
}

}

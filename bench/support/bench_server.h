#pragma once

// The benchmarks' own sshd on 127.0.0.1, run as the tests run theirs (root only).

#include "core/ops/reporter.h"
#include "core/vfs/vfs.h"
#include "tests/support/sshd.h"
#include "tests/support/temp_dir.h"

#include <memory>
#include <string>
#include <vector>

namespace korvel::bench {

// A server with a home of its own, to which HOME points from then on: the home's key logs in, and
// its known_hosts trusts the server. `config` adds lines to the server's configuration.
class BenchServer {
public:
    explicit BenchServer(std::vector<std::string> config = { });

    std::string const& home() const { return m_home.path(); }
    std::string root() const { return "sftp://root@127.0.0.1:" + std::to_string(m_sshd->port()); }
    std::uint16_t port() const { return m_sshd->port(); }
    // A new session; a failure to log in ends the program with its message.
    std::shared_ptr<Vfs> connect();

private:
    test::TempDir m_home;
    std::unique_ptr<test::Sshd> m_sshd;
};

// Shows no progress and answers every question with cancel.
class QuietReporter final : public ops::Reporter {
public:
    void progress(ops::Progress const&) override { }
    ops::ConflictAnswer conflict(Entry const&, Entry const&) override { return { false, ops::Resolution::Cancel }; }
};

}

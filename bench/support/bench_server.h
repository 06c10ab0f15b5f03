#pragma once

// The benchmarks' own sshd on 127.0.0.1, run as the tests run theirs (root only), and the jobs
// they time against it.

#include "core/ops/job_records.h"
#include "core/ops/reporter.h"
#include "core/vfs/vfs.h"
#include "tests/support/sshd.h"
#include "tests/support/temp_dir.h"

#include <memory>
#include <optional>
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

// The folder a benchmark makes its files in: the one its first argument names, else a new one
// under $TMPDIR (or /tmp), removed with everything in it when dropped.
class FilesFolder {
public:
    FilesFolder(int argc, char** argv)
    {
        if (argc > 1) {
            m_path = argv[1];
            return;
        }
        m_made.emplace();
        m_path = m_made->path();
    }
    std::string const& path() const { return m_path; }

private:
    std::optional<test::TempDir> m_made;
    std::string m_path;
};

// Shows no progress and answers every question with cancel.
class QuietReporter final : public ops::Reporter {
public:
    void progress(ops::Progress const&) override { }
    ops::ConflictAnswer conflict(Entry const&, Entry const&) override { return { false, ops::Resolution::Cancel }; }
};

// Runs one job's transfer on an io_context of its own, as the job thread runs it, with Replace
// for every conflict; answers its seconds. A failure of the job or of any item ends the program.
double timed_transfer(std::shared_ptr<Vfs> from, std::shared_ptr<Vfs> to, ops::JobKind kind,
    std::vector<std::string> sources, std::string destination);

}

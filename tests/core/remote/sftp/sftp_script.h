#pragma once

// Sessions whose server is the scripted SFTP server: OpenSSH's sftp-server behind a script that
// logs every request and changes the answers by the faults it is given.

#include "tests/core/remote/sftp/sftp_fixture.h"

#include <sstream>
#include <string>
#include <vector>

namespace korvel::remote::sftp::test_support {

class ScriptedSftpFixture : public SftpFixture {
protected:
    // `faults`: "plain", or a comma-separated list the script knows (see its header).
    std::shared_ptr<Sftp> open_scripted(std::string const& faults, ConnectLimits limits = { })
    {
        test::SshdOptions options;
        options.sftp_subsystem = "/usr/bin/python3 " KORVEL_SOURCE_DIR "/tests/support/sftp_script_server.py "
            + log_path() + " " + faults;
        return open(std::move(options), limits);
    }

    // Every request logged so far, "LSTAT /path" or "READ", in order.
    std::vector<std::string> requests() const
    {
        std::vector<std::string> lines;
        std::istringstream text(test::read_file(log_path()));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }
    // The requests of one type ("READ" counts no READDIR).
    std::size_t count(std::string const& type) const
    {
        std::size_t found = 0;
        for (auto const& line : requests())
            found += line == type || line.rfind(type + " ", 0) == 0 ? 1 : 0;
        return found;
    }

private:
    std::string log_path() const { return m_logs / "requests.log"; }
    test::TempDir m_logs;
};

}

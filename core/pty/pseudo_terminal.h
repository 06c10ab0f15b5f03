#pragma once

#include "core/error/result.h"
#include "core/util/fd.h"

#include <cstdint>
#include <string>

namespace korvel::pty {

// A freshly opened pseudo-terminal: the master (non-blocking, close-on-exec), the slave opened
// without becoming our controlling terminal, and the slave's path for the shell to open.
struct PseudoTerminal {
    Fd master;
    Fd slave;
    std::string slave_path;
};

// Opens a pseudo-terminal of `cols` by `rows` (0 counts as 1). Fails with Other and the step's
// system error.
Result<PseudoTerminal> open_pseudo_terminal(std::uint16_t cols, std::uint16_t rows);

// TIOCSWINSZ on a master: 0 columns or rows count as 1, the pixel sizes are 0. Fails with Other
// and the system error's text.
Result<void> set_terminal_size(int master, std::uint16_t cols, std::uint16_t rows);

// A close-on-exec duplicate of `fd`, for the reader and the writer of a master.
Result<Fd> duplicate_descriptor(int fd);

}

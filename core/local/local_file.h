#pragma once

#include "core/vfs/vfs.h"

#include <memory>
#include <string>

namespace korvel {

// Opens a local file for reading from its start. Every read runs on the blocking pool. The open
// never waits on a FIFO or a terminal.
Async<std::unique_ptr<FileReader>> open_local_reader(std::string path);

// Creates or empties a local file (bits 0o666 less the umask) and opens it for writing. A link in
// the last component is refused rather than followed, and the open never waits on a FIFO.
Async<std::unique_ptr<FileWriter>> open_local_writer(std::string path);

}

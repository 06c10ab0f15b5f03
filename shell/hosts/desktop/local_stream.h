#pragma once

#include "shell/hosts/serve/blocking_reads.h"

#include <gio/gio.h>

#include <memory>
#include <string>

namespace korvel::shell {

// A stream of the local file `path`, opened as `fd`, whose reads run on `reads` among the reads of
// its disk rather than on GIO's pool of threads, which the whole process shares: a read that hangs
// holds up its own disk's reads and nothing else. Takes `fd`. Transfer full.
GInputStream* local_stream_new(int fd, std::string path, std::shared_ptr<serve::BlockingReads> reads);

}

#pragma once

#include "shell/hosts/serve/blocking_reads.h"

#include <gio/gio.h>

#include <memory>

namespace korvel::shell {

// A stream of a local file whose reads run on `reads` rather than on GIO's pool of threads, which
// the whole process shares: a read that hangs holds one read thread and nothing else. Takes `fd`.
// Transfer full.
GInputStream* local_stream_new(int fd, std::shared_ptr<serve::BlockingReads> reads);

}

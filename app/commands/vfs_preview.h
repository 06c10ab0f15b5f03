#pragma once

#include "core/preview/text_preview.h"
#include "core/vfs/vfs.h"

#include <memory>
#include <string>

namespace korvel {

// Previews a file through its file system's interface (the road of files on servers): its size
// from `stat`, then at most `limit` bytes (capped at one mebibyte) from `open_read`.
Async<TextPreview> read_text_through(std::shared_ptr<Vfs> vfs, std::string path, std::uint64_t limit);

}

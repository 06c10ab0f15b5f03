#pragma once

#include "core/error/result.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvel {

// The beginning of a file as text, or the word that it is binary.
struct TextPreview {
    std::string text; // Valid UTF-8; empty when binary.
    bool binary { false };
    bool truncated { false }; // The file is larger than what was read; never when binary.

    bool operator==(TextPreview const&) const = default;
};

namespace preview {

// No request reads or holds more than this.
inline constexpr std::uint64_t max_preview_bytes = 1'048'576;
// A NUL among this many first bytes makes a file binary.
inline constexpr std::size_t binary_window = 8192;

// Decides between text and binary for the bytes read of a file of `size` bytes. Ill-formed UTF-8
// becomes U+FFFD, one for each maximal ill-formed sequence. Never fails.
TextPreview text_preview(std::string bytes, std::uint64_t size);

// Reads at most `limit` bytes of a local file (links followed) and previews them. Never waits on
// a FIFO or a device: the file is opened and read without blocking, so such a file that has
// nothing to give yet fails as an input/output error. Blocking on disks: call it on the pool.
Result<TextPreview> read_text(std::string const& path, std::uint64_t limit);

}

}

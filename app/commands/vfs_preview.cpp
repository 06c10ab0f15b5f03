/*
 * Builds a text preview through a Vfs: stat gives the size, open_read a reader, and a loop
 * collects bytes until the limit, the end of the file or an error. The stat size sets the first
 * buffer and is passed on to text_preview, but it does not end the loop, since the file may have
 * changed since.
 */
#include "app/commands/vfs_preview.h"

#include <algorithm>
#include <cerrno>

namespace korvel {

Async<TextPreview> read_text_through(std::shared_ptr<Vfs> vfs, std::string path, std::uint64_t limit)
{
    limit = std::min(limit, preview::max_preview_bytes);
    auto entry = co_await vfs->stat(path);
    if (entry.is_error())
        co_return entry.release_error();
    auto size = entry.value().size;
    auto opened = co_await vfs->open_read(path);
    if (opened.is_error())
        co_return opened.release_error();
    auto reader = opened.release_value();

    std::string bytes;
    // With a limit of 1000 and a stat size of 300 the buffer starts at 300 bytes; a size of 0
    // sends each read through spill.
    bytes.resize(static_cast<std::size_t>(std::min(limit, size)));
    std::size_t filled = 0;
    char spill[16384];
    while (filled < limit) {
        // The expected bytes go straight into the buffer; past them, a spill buffer tells
        // whether the file grew, without making the buffer grow on every file.
        bool into_buffer = filled < bytes.size();
        auto room = static_cast<std::size_t>(limit - filled);
        std::span<std::byte> target = into_buffer
            ? std::span<std::byte>(reinterpret_cast<std::byte*>(bytes.data() + filled), bytes.size() - filled)
            : std::span<std::byte>(reinterpret_cast<std::byte*>(spill), std::min(room, sizeof spill));
        auto read = co_await reader->read(target);
        if (read.is_error()) {
            auto error = read.release_error();
            // An interrupted read is tried again.
            if (error.io_error() && error.io_error()->code() == EINTR)
                continue;
            co_return io_failure_on(path, std::move(error));
        }
        auto count = read.value();
        if (count == 0)
            break;
        // Here filled equals bytes.size(), so the appended bytes follow the earlier ones without a
        // gap.
        if (!into_buffer)
            bytes.append(spill, count);
        filled += count;
    }
    // Drops the unfilled tail when the file ended early: 300 expected and 120 read leaves 120.
    bytes.resize(filled);
    co_return preview::text_preview(std::move(bytes), size);
}

}

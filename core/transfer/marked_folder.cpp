#include "core/transfer/marked_folder.h"

#include "core/util/part_name.h"

namespace korvel::transfer {

namespace {

Async<void> write_marker(Vfs& side, std::string location)
{
    auto created = co_await side.write_file(std::move(location));
    if (created.is_error())
        co_return created.release_error();
    co_return co_await created.value()->shutdown();
}

}

Async<std::optional<std::size_t>> find_marked_folder(Vfs& marked, std::string folder, Vfs& looked,
    std::vector<std::string> places, std::atomic<bool> const& cancel)
{
    auto name = make_part_name();
    auto marker = marked.join(folder, name);
    auto written = co_await write_marker(marked, marker);
    std::optional<std::size_t> found;
    for (std::size_t index = 0; !written.is_error() && index < places.size() && !cancel; ++index) {
        auto there = co_await looked.stat(looked.join(places[index], name));
        if (!there.is_error()) {
            found = index;
            break;
        }
    }
    // A failed write may still have made the file, and a stop abandons an OPEN the server may
    // still carry out: the marker is removed in every case, after a stop without waiting.
    auto removed = cancel ? co_await marked.discard_file(marker) : co_await marked.remove(marker);
    (void)removed;
    if (cancel)
        co_return Error::cancelled();
    co_return found;
}

}

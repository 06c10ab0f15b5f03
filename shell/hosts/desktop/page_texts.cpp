/*
 * Packs a batch of texts into one sealed memfd and wraps its descriptor in a WebKit user message
 * whose parameters are the text lengths. The order is fixed: write everything, seal, then give the
 * descriptor away. Until it is given away, Fd closes it on every early return.
 */
#include "shell/hosts/desktop/page_texts.h"

#include "shell/hosts/desktop/extension/page_texts_protocol.h"

#include <gio/gunixfdlist.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <utility>

namespace korvel::shell {

namespace {

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) { }
    ~Fd()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Fd(Fd const&) = delete;
    Fd& operator=(Fd const&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

bool write_all(int fd, std::vector<std::string> const& texts)
{
    std::vector<iovec> pieces;
    pieces.reserve(texts.size());
    for (auto const& text : texts) {
        // Empty texts add no bytes; a call with nothing but empty pieces would write 0 and be
        // taken for a failure below.
        if (!text.empty())
            pieces.push_back({ const_cast<char*>(text.data()), text.size() });
    }
    std::size_t next = 0;
    while (next < pieces.size()) {
        // writev refuses more than IOV_MAX pieces in one call, so long batches take several
        // rounds.
        auto count = std::min<std::size_t>(pieces.size() - next, IOV_MAX);
        auto written = writev(fd, pieces.data() + next, int(count));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // Past the pieces written whole, then into the one written in part.
        auto left = std::size_t(written);
        // With pieces of 5 and 10 bytes and 8 written, the first uses up 5, and the second then
        // starts 3 bytes in with 7 left.
        while (next < pieces.size() && left >= pieces[next].iov_len)
            left -= pieces[next++].iov_len;
        if (left) {
            pieces[next].iov_base = static_cast<char*>(pieces[next].iov_base) + left;
            pieces[next].iov_len -= left;
        }
    }
    return true;
}

}

WebKitUserMessage* page_texts_message(std::vector<std::string> const& texts)
{
    Fd memory(memfd_create("korvel-texts", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (memory.get() < 0 || !write_all(memory.get(), texts))
        return nullptr;
    // Sealed, the reader's mapping can neither shrink under it nor change.
    if (fcntl(memory.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        return nullptr;
    // The list made from the array takes over the descriptor, so Fd must let go of it or it would
    // be closed twice.
    int fd = memory.release();
    auto* fds = g_unix_fd_list_new_from_array(&fd, 1);
    GVariantBuilder lengths;
    g_variant_builder_init(&lengths, G_VARIANT_TYPE(page_texts_lengths_type));
    for (auto const& text : texts)
        g_variant_builder_add(&lengths, "t", guint64(text.size()));
    auto* message = webkit_user_message_new_with_fd_list(page_texts_name, g_variant_builder_end(&lengths), fds);
    g_object_unref(fds);
    return message;
}

}

/*
 * Builds one message from several texts and takes it apart as its receiver would. The parameters
 * carry an array of 64-bit lengths, and the attached file descriptor gives the texts joined
 * without separators, so the lengths are what tells them apart.
 */
#include "shell/hosts/desktop/page_texts.h"

#include "shell/hosts/desktop/extension/page_texts_protocol.h"

#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using korvel::shell::page_texts_message;

namespace {

std::string read_whole(int fd)
{
    std::string text;
    char buffer[1 << 16];
    ssize_t got = 0;
    // pread takes its offset from what has been gathered so far and leaves the descriptor's own
    // position alone. End of file and an error both end the loop.
    while ((got = pread(fd, buffer, sizeof buffer, off_t(text.size()))) > 0)
        text.append(buffer, std::size_t(got));
    return text;
}

}

// What the extension reads: the texts one after another in one memory file that can no longer
// change, and the length of each in order.
TEST(PageTexts, MessageHoldsEveryTextInOrderInSealedMemory)
{
    // Lengths count bytes, not characters: "é😀" adds 2 + 4, making the second text 3,145,734 long.
    // The empty text still needs its entry of 0.
    std::vector<std::string> const texts = { R"({"id":1})", std::string(3 << 20, 'x') + "é😀", "", R"({"id":2})" };
    auto* message = page_texts_message(texts);
    ASSERT_NE(message, nullptr);
    // A new message has a floating reference; sinking it makes the test the owner, which the unref
    // at the end balances.
    g_object_ref_sink(message);
    EXPECT_STREQ(webkit_user_message_get_name(message), korvel::shell::page_texts_name);

    auto* parameters = webkit_user_message_get_parameters(message);
    ASSERT_NE(parameters, nullptr);
    ASSERT_TRUE(g_variant_is_of_type(parameters, G_VARIANT_TYPE(korvel::shell::page_texts_lengths_type)));
    gsize count = 0;
    auto const* lengths = static_cast<guint64 const*>(g_variant_get_fixed_array(parameters, &count, sizeof(guint64)));
    ASSERT_EQ(count, texts.size());
    std::string joined;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        EXPECT_EQ(lengths[index], texts[index].size()) << index;
        joined += texts[index];
    }

    auto* fds = webkit_user_message_get_fd_list(message);
    ASSERT_NE(fds, nullptr);
    ASSERT_EQ(g_unix_fd_list_get_length(fds), 1);
    // The list hands out a duplicate of its descriptor, so the test has to close it.
    int fd = g_unix_fd_list_get(fds, 0, nullptr);
    ASSERT_GE(fd, 0);
    int seals = fcntl(fd, F_GET_SEALS);
    for (int seal : { F_SEAL_SHRINK, F_SEAL_GROW, F_SEAL_WRITE, F_SEAL_SEAL })
        EXPECT_TRUE(seals & seal) << seal;
    EXPECT_EQ(read_whole(fd), joined);
    EXPECT_EQ(write(fd, "y", 1), -1);
    close(fd);
    g_object_unref(message);
}

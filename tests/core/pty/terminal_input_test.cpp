// The input buffer of a terminal, over a pipe whose reader stands for a shell that reads nothing
// until the test lets it.

#include "core/pty/terminal_input.h"

#include "tests/support/eventually.h"
#include "tests/support/numbered_write.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace korvel::pty {
namespace {

using namespace std::chrono_literals;

using test::numbered_write;

struct Pipe {
    Fd reader;
    std::shared_ptr<TerminalInput> input;
};

Pipe make_pipe()
{
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    return { Fd(ends[0]), TerminalInput::create(Fd(ends[1])) };
}

// Reads `size` bytes, as a shell that starts reading would.
std::string read_bytes(Fd const& reader, std::size_t size)
{
    std::string read;
    auto until = std::chrono::steady_clock::now() + 30s;
    while (read.size() < size && std::chrono::steady_clock::now() < until) {
        pollfd ready { reader.get(), POLLIN, 0 };
        ::poll(&ready, 1, 100);
        char buffer[65536];
        auto length = ::read(reader.get(), buffer, std::min(sizeof buffer, size - read.size()));
        if (length > 0)
            read.append(buffer, static_cast<std::size_t>(length));
    }
    return read;
}

}

TEST(TerminalInput, WritesWaitInTheBufferUpToItsBoundAndReachTheReaderInOrder)
{
    auto pipe = make_pipe();
    // Every send answers at once, whether or not anybody reads.
    std::string accepted;
    std::vector<std::string> refusals;
    for (int number = 0; number < 40; ++number) {
        auto bytes = numbered_write(number);
        auto sent = pipe.input->send(bytes);
        if (sent.is_error())
            refusals.push_back(sent.error().message());
        else
            accepted += bytes;
    }
    ASSERT_FALSE(refusals.empty()) << "the buffer took " << accepted.size() << " bytes";
    EXPECT_GE(accepted.size(), TerminalInput::buffer_bound);
    for (auto const& refusal : refusals)
        EXPECT_EQ(refusal, "The terminal is not accepting input: its shell isn\u2019t reading what was typed.");

    // Once the reader reads, what was taken reaches it whole and in order, and the buffer takes
    // writes again.
    EXPECT_EQ(read_bytes(pipe.reader, accepted.size()), accepted);
    ASSERT_TRUE(test::eventually([&] { return pipe.input->waiting() == 0; }, 10s));
    EXPECT_FALSE(pipe.input->send("more\n").is_error());
    EXPECT_EQ(read_bytes(pipe.reader, 5), "more\n");
}

TEST(TerminalInput, AWriteLargerThanTheBoundIsTakenWholeWhileNothingWaits)
{
    auto pipe = make_pipe();
    std::string paste(TerminalInput::buffer_bound * 2, 'p');
    EXPECT_FALSE(pipe.input->send(paste).is_error());
    EXPECT_TRUE(pipe.input->send("a key").is_error());
    EXPECT_EQ(read_bytes(pipe.reader, paste.size()), paste);
}

TEST(TerminalInput, ClosingDropsWhatWaitsAndRefusesLaterWrites)
{
    auto pipe = make_pipe();
    for (int number = 0; number < 10; ++number)
        ASSERT_FALSE(pipe.input->send(numbered_write(number)).is_error());
    // The input thread waits for the full pipe; closing ends that wait at once.
    pipe.input->close();
    EXPECT_EQ(pipe.input->waiting(), 0u);
    auto later = pipe.input->send("late\n");
    ASSERT_TRUE(later.is_error());
    EXPECT_EQ(later.error().message(), "The terminal is not accepting input: the terminal is closed");
}

TEST(TerminalInput, AReaderThatIsGoneFailsTheNextWrite)
{
    auto pipe = make_pipe();
    pipe.reader.reset();
    auto sent = pipe.input->send("echo\n");
    ASSERT_TRUE(sent.is_error());
    EXPECT_EQ(sent.error().message().rfind("The terminal is not accepting input: ", 0), 0u) << sent.error().message();
}

}

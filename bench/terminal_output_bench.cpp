// Times a terminal's output through term_open's reader thread and channel, counted at an
// in-process sink, against a plain read loop on a pseudo-terminal, both for `cat` of a 256 MiB
// text file. Run by hand: korvel_terminal_output_bench.

#include "app/terminal/open_terminal.h"
#include "core/pty/start_shell.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// 256 MiB, or 268,435,456 bytes; make_text treats it as a minimum.
constexpr std::size_t file_size = 256u << 20;

// Writes whole blocks of whole lines, so the file ends slightly over file_size. A line is 62
// bytes, a block 16,913 lines or 1,048,606 bytes, and 256 blocks make 268,443,136 bytes.
void make_text(fs::path const& path)
{
    std::string line = "The quick brown fox jumps over the lazy dog; 0123456789 \xC3\xA9\xE2\x82\xAC\n";
    std::string block;
    while (block.size() < (1u << 20))
        block += line;
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < file_size; written += block.size())
        out << block;
}

// Counts the bytes of output messages and waits for the exit message.
class CountingChannel final : public korvel::shell::ChannelSink {
public:
    // Any kind other than "output" counts as the end and wakes wait(). The mutex is needed because
    // messages can arrive on another thread while the benchmark waits.
    bool send(korvel::shell::Json message) override
    {
        std::lock_guard lock(m_mutex);
        if (message["kind"] == "output") {
            // Reads the length through a reference, so counting does not add a copy of the text to
            // the measured time.
            m_bytes += message["data"].get_ref<std::string const&>().size();
            ++m_messages;
        } else {
            m_ended = true;
            m_changed.notify_all();
        }
        return true;
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        // The predicate covers an end message that arrived before this call, as well as spurious
        // wakeups.
        m_changed.wait(lock, [&] { return m_ended; });
    }
    // Read without the mutex, so call this and messages() only after wait() has returned.
    std::size_t bytes() const { return m_bytes; }
    std::size_t messages() const { return m_messages; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_bytes { 0 };
    std::size_t m_messages { 0 };
    bool m_ended { false };
};

// Both measurements launch this same command, so they differ only in how the output is read.
std::vector<korvel::pty::ShellCandidate> cat_of(fs::path const& file)
{
    return { { "/bin/cat", { file.string() } } };
}

// Starts cat on a pseudo-terminal and discards what it reads, counting the bytes. The time
// includes starting the process, as it does in through_channel.
double plain_read_loop(fs::path const& file, std::size_t& bytes)
{
    korvel::pty::ShellStart start;
    start.cols = 200;
    start.rows = 50;
    start.candidates = cat_of(file);
    start.environment = { "PATH=/usr/bin:/bin" };
    start.working_folder = "/";
    auto began = Clock::now();
    auto started = korvel::pty::start_shell(start);
    if (started.is_error()) {
        std::fprintf(stderr, "%s\n", started.error().message().c_str());
        std::exit(1);
    }
    auto shell = started.release_value();
    char buffer[16384];
    bytes = 0;
    for (;;) {
        ssize_t length = ::read(shell.reader.get(), buffer, sizeof buffer);
        // Nothing is ready on a non-blocking descriptor: sleep in poll without a timeout rather
        // than spin.
        if (length < 0 && errno == EAGAIN) {
            pollfd ready { shell.reader.get(), POLLIN, 0 };
            ::poll(&ready, 1, -1);
            continue;
        }
        if (length < 0 && errno == EINTR)
            continue;
        // Zero is end of file. Linux also reports EIO on the master side once the other end has
        // closed, so a remaining error ends the loop too.
        if (length <= 0)
            break;
        bytes += static_cast<std::size_t>(length);
    }
    // Taken before the child is waited for, which keeps reaping it out of the time.
    double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    shell.child.wait();
    return seconds;
}

double through_channel(fs::path const& file, std::size_t& bytes, std::size_t& messages)
{
    korvel::Terminals terminals;
    // Makes cat the program the terminal starts in place of a shell; its exit then ends the
    // measurement.
    terminals.set_shells([file] { return cat_of(file); });
    // Shared with the channel, so the counts can still be read here after the output ends.
    auto sink = std::make_shared<CountingChannel>();
    auto began = Clock::now();
    auto opened = korvel::open_terminal(terminals, terminals.take_id(), "/", 200, 50, korvel::shell::Channel(1, sink));
    if (opened.is_error()) {
        std::fprintf(stderr, "%s\n", opened.error().message().c_str());
        std::exit(1);
    }
    // Blocks until the end message, so the time covers delivery of the output to the sink and not
    // just opening the terminal.
    sink->wait();
    double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    bytes = sink->bytes();
    messages = sink->messages();
    return seconds;
}

}

int main()
{
    // The process id keeps two simultaneous runs from writing the same file.
    auto file = fs::temp_directory_path() / ("korvel-terminal-bench-" + std::to_string(::getpid()) + ".txt");
    make_text(file);
    std::size_t plain_bytes = 0;
    std::size_t channel_bytes = 0;
    std::size_t messages = 0;
    double plain = plain_read_loop(file, plain_bytes);
    double channel = through_channel(file, channel_bytes, messages);
    fs::remove(file);

    // Each rate uses its own byte count and time: 256 MiB in 2 s gives 128 MiB/s.
    double plain_rate = plain_bytes / plain / (1 << 20);
    double channel_rate = channel_bytes / channel / (1 << 20);
    double ratio = channel_rate / plain_rate;
    std::printf("plain read loop   %7.2f s  %8.1f MiB/s  (%zu bytes)\n", plain, plain_rate, plain_bytes);
    std::printf("term_open channel %7.2f s  %8.1f MiB/s  (%zu bytes in %zu messages)\n", channel, channel_rate,
        channel_bytes, messages);
    // A missed target is only printed; the exit code stays 0.
    std::printf("ratio %.2f (target >= 0.5) %s\n", ratio, ratio >= 0.5 ? "ok" : "MISSED");
    return 0;
}

/*
 * Starts a shell in a new terminal and connects it to the page. open_terminal prepares the
 * environment and folder, starts the shell, then a reader and a waiter thread that share one sink;
 * the reader gets a promise and the waiter its future, which links the end of one to the other.
 * The session is entered in the table only after both threads have started, and is then tied to
 * the life of the page.
 */
#include "app/terminal/open_terminal.h"

#include "app/terminal/start_folder.h"
#include "app/terminal/terminal_threads.h"
#include "core/pty/start_shell.h"

#include <csignal>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace korvel {

namespace {

bool names_variable(std::string_view entry, std::string_view name)
{
    // The '=' test keeps longer names apart: "TERMINFO=x" is not "TERM", as the character after
    // the first four is 'I'. The size test must come first to keep that index in range.
    return entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=';
}

Error start_failure(std::string const& reason)
{
    return Error::other("Could not start the terminal: " + reason);
}

// A shell whose threads could not be had: ended and reaped here, so nothing is left behind.
void end_unwatched(pty::ChildProcess& child)
{
    (void)pty::Killer::send_through_pidfd(child.pidfd(), SIGKILL);
    (void)child.wait();
}

}

std::vector<std::string> terminal_environment()
{
    // Left out of the copy so that the values appended below do not become second entries for the
    // same name.
    static constexpr std::string_view ours[] = { "TERM", "COLORTERM", "TERM_PROGRAM" };
    std::vector<std::string> environment;
    bool has_lang = false;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text = *entry;
        bool replaced = false;
        for (auto name : ours)
            replaced = replaced || names_variable(text, name);
        if (replaced)
            continue;
        // Only LANG itself counts; with just LC_ALL or LANGUAGE set, the default is still added.
        has_lang = has_lang || names_variable(text, "LANG");
        environment.emplace_back(text);
    }
    environment.emplace_back("TERM=xterm-256color");
    environment.emplace_back("COLORTERM=truecolor");
    environment.emplace_back("TERM_PROGRAM=Korvel");
    if (!has_lang)
        environment.emplace_back("LANG=en_US.UTF-8");
    return environment;
}

Result<void> open_terminal(Terminals& terminals, std::uint32_t id, std::string const& cwd, std::uint16_t cols,
    std::uint16_t rows, shell::Channel channel)
{
    pty::ShellStart start;
    start.cols = cols;
    start.rows = rows;
    start.candidates = terminals.shells();
    start.environment = terminal_environment();
    start.working_folder = terminal_start_folder(cwd);
    auto started = pty::start_shell(start);
    if (started.is_error())
        return start_failure(started.error().message());
    auto shell = started.release_value();

    auto child = std::make_shared<pty::ChildProcess>(std::move(shell.child));
    // Copied before the channel is moved into the sink, because the callback at the end is
    // registered on it.
    auto page = channel;
    auto sink = std::make_shared<TerminalSink>(TerminalSink { std::move(channel), terminals.table(), id, { } });
    // Shared only so that the threads' bodies can be copied into a std::function.
    struct ReaderStart {
        Fd reader;
        Fd released;
        std::promise<void> done;
    };
    auto reading = std::make_shared<ReaderStart>(ReaderStart { std::move(shell.reader), std::move(shell.released), { } });
    // The future is taken before the reader thread starts, since that thread moves the promise
    // away. It sits behind a pointer because a future cannot be copied, which std::function
    // requires.
    auto reader_finished = std::make_shared<std::future<void>>(reading->done.get_future());
    try {
        terminals.start_thread([reading, sink] {
            pty_reader(std::move(reading->reader), std::move(reading->released), sink, std::move(reading->done));
        });
    } catch (std::system_error const& failure) {
        end_unwatched(*child);
        return start_failure(failure.what());
    }
    try {
        terminals.start_thread([child, sink, reader_finished] { pty_waiter(child, sink, std::move(*reader_finished)); });
    } catch (std::system_error const& failure) {
        // The reader is already running here. Its closure holds its own shares of the sink and of
        // the descriptors, so returning does not pull them from under it.
        end_unwatched(*child);
        return start_failure(failure.what());
    }
    // Weak, so the callback does not keep the terminal open, and taken before shell.pty is moved
    // away. It goes along with the id so that a later session under the same id can be told apart.
    std::weak_ptr<pty::Pty> session = shell.pty;
    terminals.enter(id, std::move(shell.pty), sink->end);
    // The page that opened the shell is its only reader: a reload or a closed tab ends it.
    page.when_gone([table = std::weak_ptr(terminals.table()), id, session] {
        Terminals::close_if_same(table, id, session);
    });
    return { };
}

}

#include "core/pty/pty.h"

#include "core/pty/pseudo_terminal.h"
#include "core/util/utf8.h"

#include <termios.h>
#include <unistd.h>

namespace korvel::pty {

namespace {

std::optional<std::string> read_link(std::string const& path)
{
    std::string target(4096, '\0');
    for (;;) {
        ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

bool ends_with(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}

Pty::Pty(std::optional<std::uint32_t> pid, Fd master, Fd writer, Killer killer, Fd released)
    : m_pid(pid)
    , m_master(std::move(master))
    , m_writer(TerminalInput::create(std::move(writer)))
    , m_killer(std::move(killer))
    , m_released(std::move(released))
{
}

Pty::~Pty()
{
    kill();
    {
        std::lock_guard lock(m_master_lock);
        m_master.reset();
    }
    m_writer->close();
    m_writer.reset();
    {
        std::lock_guard lock(m_killer_lock);
        m_killer = Killer(Fd());
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_released.get(), &one, sizeof one);
}

std::optional<std::string> Pty::cwd() const
{
    if (!m_pid || m_killer.has_exited())
        return std::nullopt;
    auto folder = read_link("/proc/" + std::to_string(*m_pid) + "/cwd");
    // Asked again after the read: had the shell ended meanwhile, the pid might name another process.
    if (!folder || m_killer.has_exited())
        return std::nullopt;
    if (folder->empty() || !is_valid_utf8(*folder) || ends_with(*folder, " (deleted)"))
        return std::nullopt;
    return folder;
}

std::optional<bool> Pty::idle() const
{
    pid_t group;
    {
        std::lock_guard lock(m_master_lock);
        group = m_master ? ::tcgetpgrp(m_master.get()) : -1;
    }
    if (group <= 0)
        return std::nullopt;
    return m_pid && static_cast<pid_t>(*m_pid) == group;
}

void Pty::kill()
{
    // Input first: a write that waits for the shell fails now, before the shell's end could let
    // the kernel take its bytes (nobody would ever read them).
    m_writer->close();
    std::lock_guard lock(m_killer_lock);
    // Fails with ESRCH once the shell has been reaped: the signal then reaches nobody.
    (void)m_killer.hang_up();
}

Result<void> Pty::write(std::string_view bytes)
{
    return m_writer->write(bytes);
}

Result<void> Pty::send(std::string bytes)
{
    return m_writer->send(std::move(bytes));
}

Result<void> Pty::resize(std::uint16_t cols, std::uint16_t rows)
{
    std::lock_guard lock(m_master_lock);
    return set_terminal_size(m_master.get(), cols, rows);
}

}

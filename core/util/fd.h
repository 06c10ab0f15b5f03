/*
 * Ties a file descriptor to one object at a time: a move leaves -1 behind, the mark for holding
 * nothing.
 */
#pragma once

#include <unistd.h>
#include <utility>

namespace korvel {

// An owned file descriptor; closed when dropped.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) { }
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) { }
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    Fd(Fd const&) = delete;
    Fd& operator=(Fd const&) = delete;
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    bool is_valid() const { return m_fd >= 0; }
    explicit operator bool() const { return is_valid(); }
    // The caller must close what it gets from here.
    int release() { return std::exchange(m_fd, -1); }
    // Must not be given the descriptor already held, which would be closed and then kept.
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd { -1 };
};

}

#pragma once

#include <boost/asio/awaitable.hpp>

#include <deque>
#include <functional>
#include <mutex>

namespace korvel::remote {

// An asynchronous lock that hands itself to waiters in arrival order. A waiter resumes on its
// own executor; a suspended waiter holds no thread. Used for one server at a time, so a request
// that waits behind a long log-in costs nothing while it waits.
class RegistryLock {
public:
    RegistryLock() = default;
    RegistryLock(RegistryLock const&) = delete;
    RegistryLock& operator=(RegistryLock const&) = delete;

    // Completes once the lock is the caller's.
    boost::asio::awaitable<void> lock();
    // Takes the lock only when it is free at this moment.
    bool try_lock();
    // Passes the lock to the first waiter, or frees it.
    void unlock();

    // Releases a held lock when it goes out of scope.
    class Held {
    public:
        explicit Held(RegistryLock& lock) : m_lock(&lock) { }
        Held(Held const&) = delete;
        Held& operator=(Held const&) = delete;
        ~Held() { release(); }
        void release()
        {
            if (m_lock)
                m_lock->unlock();
            m_lock = nullptr;
        }

    private:
        RegistryLock* m_lock;
    };

private:
    std::mutex m_mutex;
    bool m_locked { false };
    std::deque<std::function<void()>> m_waiters; // Each resumes one waiter on its executor.
};

}

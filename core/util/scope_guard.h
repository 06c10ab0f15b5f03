/*
 * Two guards that keep a callback and run it in their destructor, so cleanup happens on an early
 * return and during unwinding alike; the second can be disarmed.
 */
#pragma once

#include <utility>

namespace korvel {

template<typename Callback>
class ScopeGuard {
public:
    explicit ScopeGuard(Callback callback) : m_callback(std::move(callback)) { }
    // A copy would run the callback a second time.
    ScopeGuard(ScopeGuard const&) = delete;
    ScopeGuard& operator=(ScopeGuard const&) = delete;
    // Destructors are noexcept by default, so a callback that throws ends the program.
    ~ScopeGuard() { m_callback(); }

private:
    Callback m_callback;
};

// Runs its callback when dropped unless disarmed: "remove the partial target unless we finished".
template<typename Callback>
class ArmedScopeGuard {
public:
    explicit ArmedScopeGuard(Callback callback) : m_callback(std::move(callback)) { }
    ArmedScopeGuard(ArmedScopeGuard const&) = delete;
    ArmedScopeGuard& operator=(ArmedScopeGuard const&) = delete;
    ~ArmedScopeGuard()
    {
        if (m_armed)
            m_callback();
    }
    void disarm() { m_armed = false; }

private:
    Callback m_callback;
    bool m_armed { true };
};

}

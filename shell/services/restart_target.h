#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace korvel::shell {

// What a restart runs. After an update it is the installed program's path: /proc/self/exe
// then still names the old, replaced file.
class RestartTarget {
public:
    void set_installed(std::string path)
    {
        std::lock_guard lock(m_mutex);
        m_installed = std::move(path);
    }
    std::string program() const
    {
        std::lock_guard lock(m_mutex);
        return m_installed.value_or("/proc/self/exe");
    }

private:
    mutable std::mutex m_mutex;
    std::optional<std::string> m_installed;
};

}

#pragma once

#include <string>

namespace korvel::test {

// A fresh folder in /dev/shm, a tmpfs, so on another device than the test's temporary folder;
// removed with everything in it when dropped.
class OtherDevice {
public:
    OtherDevice();
    ~OtherDevice();
    OtherDevice(OtherDevice const&) = delete;
    OtherDevice& operator=(OtherDevice const&) = delete;

    bool usable() const { return !m_path.empty(); }
    std::string operator/(std::string const& relative) const { return m_path + "/" + relative; }
    std::string const& path() const { return m_path; }

private:
    std::string m_path;
};

}

/*
 * Makes a uniquely named folder and deletes its whole tree on destruction; when mkdtemp fails,
 * m_path stays empty, which usable() reports.
 */
#include "tests/support/other_device.h"

#include <cstdlib>
#include <filesystem>

namespace korvel::test {

OtherDevice::OtherDevice()
{
    std::string pattern = "/dev/shm/korvel-test-XXXXXX";
    if (::mkdtemp(pattern.data()))
        m_path = pattern;
}

OtherDevice::~OtherDevice()
{
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

}

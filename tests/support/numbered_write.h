#pragma once

#include <cstddef>
#include <string>

namespace korvel::test {

// 16 KiB of complete lines that say which write they belong to, as a paste into a terminal: what
// reaches the shell shows which writes arrived, whole and in order.
inline std::string numbered_write(int number)
{
    constexpr std::size_t size = 16 * 1024;
    std::string line = "write " + std::to_string(number) + " ";
    line.resize(63, 'x');
    line += '\n';
    std::string bytes;
    while (bytes.size() < size)
        bytes += line;
    bytes.resize(size);
    return bytes;
}

}

#pragma once

#include <cstdint>

namespace korvel {

// The BSD "hidden" file flag. Linux keeps no such flags, so the flags layer answers 0 there;
// tests put in a source of their own to reach the code that reads them.
inline constexpr std::uint32_t hidden_file_flag = 0x8000;

// Answers the flags of `path` relative to `directory`, without following a link.
using FileFlagsSource = std::uint32_t (*)(int directory, char const* path);

std::uint32_t read_file_flags(int directory, char const* path);

// Replaces the source for the whole process and answers the one it replaced; nullptr restores
// the system's (no flags).
FileFlagsSource set_file_flags_source(FileFlagsSource source);

}

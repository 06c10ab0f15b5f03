#pragma once

#include <cstddef>
#include <string_view>

// Links the file that the build made at `path` (a string literal) into the read-only data of the
// program or module being built, and declares `name` a function that answers its bytes. At
// namespace scope, once per file; the bytes keep no alignment beyond 16.
#define KORVEL_EMBED_FILE(name, path)                                          \
    asm(".section .rodata." #name ",\"a\"\n"                                   \
        ".balign 16\n" #name "_start:\n"                                       \
        ".incbin \"" path "\"\n" #name "_end:\n"                               \
        ".previous\n");                                                        \
    extern "C" char const name##_start[];                                      \
    extern "C" char const name##_end[];                                        \
    static std::string_view name()                                             \
    {                                                                          \
        return { name##_start, std::size_t(name##_end - name##_start) };       \
    }

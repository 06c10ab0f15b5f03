#pragma once

// A real ext4 file system, loop-mounted read-only in a mount namespace of the case's own and
// damaged with debugfs: in the folder "d" of file_count files (file_name(n) holds n bytes) the
// inode of `damaged` has its checksum spoiled, so that its metadata cannot be read ("Bad
// message") though its name is listed; in the folder "many" (many_count empty files in an
// indexed folder of many blocks) a block of names is spoiled, so that reading the folder breaks
// off part of the way through. Cases run in a process of their own (suites named "...Child").

#include "tests/support/child_case.h"
#include "tests/support/temp_dir.h"

#include <string>

namespace korvel::test {

class DamagedExt4 : public ChildCase {
protected:
    static constexpr int file_count = 50;
    static constexpr char const* damaged = "f07";
    static constexpr int many_count = 600;

    static std::string file_name(int number);

    void SetUp() override;
    void TearDown() override;

    // The mounted file system's root.
    std::string mounted() const { return folder / "mounted"; }

    TempDir folder;

private:
    bool m_mounted { false };
};

}

#pragma once

#include <cstdint>

namespace korvel {

// What tells an item apart from others on its file system, and from itself once it has changed.
// A local disk gives the device, the inode and the change time (which moves on with every change
// of data or metadata); a server names no inode, so there it is the attributes the server sends,
// whole seconds included. Fields a file system does not give stay 0. Only stamps from one file
// system are compared.
struct Stamp {
    std::uint64_t device { 0 };
    std::uint64_t inode { 0 };
    std::int64_t changed_seconds { 0 };
    std::int64_t changed_nanoseconds { 0 };
    std::int64_t modified_seconds { 0 };
    std::int64_t modified_nanoseconds { 0 };
    std::uint64_t size { 0 };
    std::uint32_t mode { 0 }; // Type and permission bits.
    std::uint32_t owner { 0 };
    std::uint32_t group { 0 };

    bool operator==(Stamp const&) const = default;
};

}

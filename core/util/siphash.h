#pragma once

#include <cstdint>
#include <string_view>

namespace korvel {

// SipHash-1-3 (one compression round, three finalisation rounds), fed in pieces.
class SipHash13 {
public:
    explicit SipHash13(std::uint64_t key0 = 0, std::uint64_t key1 = 0);

    void write(void const* data, std::size_t size);
    void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }
    // Integers go in as their little-endian bytes.
    void write_u64(std::uint64_t value);
    void write_u32(std::uint32_t value);

    std::uint64_t finish() const;

private:
    void compress(std::uint64_t block);

    std::uint64_t m_v0, m_v1, m_v2, m_v3;
    std::uint64_t m_tail { 0 }; // Bytes not yet forming a whole block, little-endian.
    std::size_t m_tail_size { 0 };
    std::uint64_t m_length { 0 };
};

}

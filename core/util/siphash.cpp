/*
 * Keeps four 64-bit words of state and mixes the input into them eight bytes at a time. write
 * collects bytes in m_tail and passes each full block to compress, so the hash depends on the
 * bytes and not on how they were split between calls. finish works on copies of the state, so more
 * can be written afterwards.
 */
#include "core/util/siphash.h"

namespace korvel {

namespace {

// `b` must be 1 to 63, since a shift by 64 is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3)
{
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
}

}

SipHash13::SipHash13(std::uint64_t key0, std::uint64_t key1)
    : m_v0(key0 ^ 0x736f6d6570736575ULL)
    , m_v1(key1 ^ 0x646f72616e646f6dULL)
    , m_v2(key0 ^ 0x6c7967656e657261ULL)
    , m_v3(key1 ^ 0x7465646279746573ULL)
{
}

void SipHash13::compress(std::uint64_t block)
{
    m_v3 ^= block;
    sip_round(m_v0, m_v1, m_v2, m_v3);
    m_v0 ^= block;
}

void SipHash13::write(void const* data, std::size_t size)
{
    auto const* bytes = static_cast<unsigned char const*>(data);
    m_length += size;
    for (std::size_t i = 0; i < size; ++i) {
        // The first byte lands lowest: 0x01 then 0x02 make 0x0201.
        m_tail |= static_cast<std::uint64_t>(bytes[i]) << (8 * m_tail_size);
        if (++m_tail_size == 8) {
            compress(m_tail);
            m_tail = 0;
            m_tail_size = 0;
        }
    }
}

void SipHash13::write_u64(std::uint64_t value)
{
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    write(bytes, sizeof bytes);
}

void SipHash13::write_u32(std::uint32_t value)
{
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    write(bytes, sizeof bytes);
}

std::uint64_t SipHash13::finish() const
{
    std::uint64_t v0 = m_v0, v1 = m_v1, v2 = m_v2, v3 = m_v3;
    // At most 7 bytes wait in the tail, which leaves the top byte free for the total length modulo
    // 256.
    std::uint64_t block = m_tail | (m_length << 56);
    v3 ^= block;
    sip_round(v0, v1, v2, v3);
    v0 ^= block;
    v2 ^= 0xff;
    for (int i = 0; i < 3; ++i)
        sip_round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

}

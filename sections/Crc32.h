#pragma once
// CRC-32/MPEG-2: polynomial 0x04C11DB7, most significant bit first, no reflection,
// initial register 0xFFFFFFFF, no final exclusive-or.

#include <array>
#include <cstddef>
#include <cstdint>

namespace crc32_detail {
constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t reg = n << 24;
        for (int bit = 0; bit < 8; ++bit) reg = (reg & 0x80000000u) ? (reg << 1) ^ 0x04C11DB7u : reg << 1;
        table[n] = reg;
    }
    return table;
}
}  // namespace crc32_detail

// T[n]: the register after shifting byte n through eight steps from a zero register.
inline constexpr std::array<uint32_t, 256> kCrc32Table = crc32_detail::MakeTable();

// The register after running the bytes through it from `crc`.
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t count);

// The CRC_32 value that a section ending after `count` bytes carries.
inline uint32_t ComputeCrc32(const uint8_t* data, size_t count) { return Crc32Update(0xFFFFFFFFu, data, count); }

// True when the CRC over the whole section, its CRC_32 field included, leaves a remainder
// of zero. A count of 0 is never a valid section.
bool CheckSectionCrc(const uint8_t* section, size_t count);

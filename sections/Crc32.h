#pragma once
// CRC-32/MPEG-2: polynomial 0x04C11DB7, most significant bit first, no reflection,
// initial register 0xFFFFFFFF, no final exclusive-or.
//
// Three ways to run the register over bytes, all with the same result: the byte-wise
// table (the reference), slicing-by-8 (eight bytes per step through eight tables) and,
// on x86-64 processors that have it, carry-less multiplication (PCLMULQDQ), which folds
// 64 bytes per step. Crc32Update and CheckSectionCrc take the fastest that the processor
// offers, chosen once at run time.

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

namespace crc32_detail {
// S[k][n]: the register after byte n followed by k zero bytes, from a zero register.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeSlicingTables() {
    std::array<std::array<uint32_t, 256>, 8> tables{};
    tables[0] = kCrc32Table;
    for (size_t k = 1; k < 8; ++k)
        for (size_t n = 0; n < 256; ++n) {
            const uint32_t prev = tables[k - 1][n];
            tables[k][n] = (prev << 8) ^ kCrc32Table[prev >> 24];
        }
    return tables;
}
}  // namespace crc32_detail

inline constexpr std::array<std::array<uint32_t, 256>, 8> kCrc32SlicingTables = crc32_detail::MakeSlicingTables();

// The ways of computing the register. Clmul folds in 256-bit registers where the processor
// has VPCLMULQDQ and AVX2, in 128-bit ones otherwise; Clmul128 always in 128-bit ones.
enum class ECrc32Path { Bytewise, Slicing8, Clmul, Clmul128 };

// Whether the processor can run the path (Clmul, Clmul128: x86-64 with PCLMULQDQ and SSSE3).
bool Crc32PathAvailable(ECrc32Path path);
// The path that Crc32Update takes on this processor.
ECrc32Path Crc32FastestPath();

// The register after running the bytes through it from `crc`, by each path. A path that
// the processor lacks falls back to slicing-by-8.
uint32_t Crc32UpdateBytewise(uint32_t crc, const uint8_t* data, size_t count);
uint32_t Crc32UpdateSlicing8(uint32_t crc, const uint8_t* data, size_t count);
uint32_t Crc32UpdateClmul(uint32_t crc, const uint8_t* data, size_t count);
uint32_t Crc32UpdateWith(ECrc32Path path, uint32_t crc, const uint8_t* data, size_t count);

// The register after running the bytes through it from `crc`, by the fastest path.
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t count);

// The CRC_32 value that a section ending after `count` bytes carries.
inline uint32_t ComputeCrc32(const uint8_t* data, size_t count) { return Crc32Update(0xFFFFFFFFu, data, count); }

// True when the CRC over the whole section, its CRC_32 field included, leaves a remainder
// of zero. A count of 0 is never a valid section.
bool CheckSectionCrc(const uint8_t* section, size_t count);
// The same by one given path.
bool CheckSectionCrcWith(ECrc32Path path, const uint8_t* section, size_t count);

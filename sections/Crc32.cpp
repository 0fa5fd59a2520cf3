#include "sections/Crc32.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTRIVAL_CRC32_CLMUL 1
#include <immintrin.h>
#endif

namespace {

uint32_t LoadBigEndian32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    return v;
}

#ifdef KESTRIVAL_CRC32_CLMUL
// x^n mod P, P = x^32 + 0x04C11DB7: the factor that moves a polynomial n bits on.
constexpr uint64_t XPowerMod(unsigned n) {
    uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (uint64_t{1} << 32)) r ^= 0x104C11DB7u;
    }
    return r;
}

// Folding a 128-bit value S = H x^64 + L by n bits: H (x^(n+64) mod P) + L (x^n mod P),
// two carry-less products of at most 95 bits that are congruent to S x^n.
__attribute__((target("pclmul,ssse3"))) inline __m128i Fold(__m128i s, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(s, k, 0x11), _mm_clmulepi64_si128(s, k, 0x00));
}

// The 16 bytes at p as a polynomial, the first byte the most significant.
__attribute__((target("pclmul,ssse3"))) inline __m128i LoadBlock(const uint8_t* p) {
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

template <unsigned Bits>
__attribute__((target("pclmul,ssse3"))) inline __m128i FoldConstants() {
    constexpr uint64_t high = XPowerMod(Bits + 64);
    constexpr uint64_t low = XPowerMod(Bits);
    return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}

// The register after the bytes, from `crc`. Each 16-byte block is read as a 128-bit
// polynomial, its first byte the most significant; the register enters as the top 32
// bits of the first block. Four lanes fold 64 bytes a step, then fold into one, which
// takes the rest 16 bytes at a time; the 16 bytes that remain and the tail go through
// the tables.
__attribute__((target("pclmul,ssse3"))) uint32_t UpdateClmul(uint32_t crc, const uint8_t* p, size_t n) {
    if (n < 64) return Crc32UpdateSlicing8(crc, p, n);
    const __m128i k512 = FoldConstants<512>();
    const __m128i k384 = FoldConstants<384>();
    const __m128i k256 = FoldConstants<256>();
    const __m128i k128 = FoldConstants<128>();

    __m128i s0 = _mm_xor_si128(LoadBlock(p), _mm_set_epi32(static_cast<int>(crc), 0, 0, 0));
    __m128i s1 = LoadBlock(p + 16);
    __m128i s2 = LoadBlock(p + 32);
    __m128i s3 = LoadBlock(p + 48);
    p += 64;
    n -= 64;
    while (n >= 64) {
        s0 = _mm_xor_si128(Fold(s0, k512), LoadBlock(p));
        s1 = _mm_xor_si128(Fold(s1, k512), LoadBlock(p + 16));
        s2 = _mm_xor_si128(Fold(s2, k512), LoadBlock(p + 32));
        s3 = _mm_xor_si128(Fold(s3, k512), LoadBlock(p + 48));
        p += 64;
        n -= 64;
    }
    __m128i s = _mm_xor_si128(_mm_xor_si128(Fold(s0, k384), Fold(s1, k256)), _mm_xor_si128(Fold(s2, k128), s3));
    while (n >= 16) {
        s = _mm_xor_si128(Fold(s, k128), LoadBlock(p));
        p += 16;
        n -= 16;
    }
    alignas(16) uint8_t rest[16];
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), _mm_shuffle_epi8(s, reverse));
    return Crc32UpdateSlicing8(Crc32UpdateSlicing8(0, rest, sizeof rest), p, n);
}

bool HasClmul() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
}
#endif

typedef uint32_t (*UpdateFunction)(uint32_t, const uint8_t*, size_t);

UpdateFunction ChooseUpdate() {
#ifdef KESTRIVAL_CRC32_CLMUL
    if (HasClmul()) return &UpdateClmul;
#endif
    return &Crc32UpdateSlicing8;
}

}  // namespace

bool Crc32PathAvailable(ECrc32Path path) {
    switch (path) {
    case ECrc32Path::Bytewise:
    case ECrc32Path::Slicing8:
        return true;
    case ECrc32Path::Clmul:
#ifdef KESTRIVAL_CRC32_CLMUL
        return HasClmul();
#else
        return false;
#endif
    }
    return false;
}

ECrc32Path Crc32FastestPath() {
    return Crc32PathAvailable(ECrc32Path::Clmul) ? ECrc32Path::Clmul : ECrc32Path::Slicing8;
}

uint32_t Crc32UpdateBytewise(uint32_t crc, const uint8_t* data, size_t count) {
    for (size_t i = 0; i < count; ++i) crc = (crc << 8) ^ kCrc32Table[(crc >> 24) ^ data[i]];
    return crc;
}

uint32_t Crc32UpdateSlicing8(uint32_t crc, const uint8_t* data, size_t count) {
    const auto& t = kCrc32SlicingTables;
    while (count >= 8) {
        // The register enters as the first four bytes; the eight bytes then each take
        // the table of the distance from their place to the end of the step.
        const uint32_t a = crc ^ LoadBigEndian32(data);
        const uint32_t b = LoadBigEndian32(data + 4);
        crc = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFF] ^ t[5][(a >> 8) & 0xFF] ^ t[4][a & 0xFF] ^ t[3][b >> 24] ^
              t[2][(b >> 16) & 0xFF] ^ t[1][(b >> 8) & 0xFF] ^ t[0][b & 0xFF];
        data += 8;
        count -= 8;
    }
    return Crc32UpdateBytewise(crc, data, count);
}

uint32_t Crc32UpdateClmul(uint32_t crc, const uint8_t* data, size_t count) {
#ifdef KESTRIVAL_CRC32_CLMUL
    static const bool available = HasClmul();
    if (available) return UpdateClmul(crc, data, count);
#endif
    return Crc32UpdateSlicing8(crc, data, count);
}

uint32_t Crc32UpdateWith(ECrc32Path path, uint32_t crc, const uint8_t* data, size_t count) {
    switch (path) {
    case ECrc32Path::Bytewise:
        return Crc32UpdateBytewise(crc, data, count);
    case ECrc32Path::Slicing8:
        return Crc32UpdateSlicing8(crc, data, count);
    case ECrc32Path::Clmul:
        return Crc32UpdateClmul(crc, data, count);
    }
    return Crc32UpdateBytewise(crc, data, count);
}

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t count) {
    static const UpdateFunction update = ChooseUpdate();
    return update(crc, data, count);
}

bool CheckSectionCrc(const uint8_t* section, size_t count) {
    if (count == 0) return false;
    return Crc32Update(0xFFFFFFFFu, section, count) == 0;
}

bool CheckSectionCrcWith(ECrc32Path path, const uint8_t* section, size_t count) {
    if (count == 0) return false;
    return Crc32UpdateWith(path, 0xFFFFFFFFu, section, count) == 0;
}

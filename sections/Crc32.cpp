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

// floor(x^64 / P): the Barrett constant that finds the quotient of a 64-bit value by P.
constexpr uint64_t BarrettQuotient() {
    unsigned __int128 rest = static_cast<unsigned __int128>(1) << 64;
    uint64_t quotient = 0;
    for (int bit = 64; bit >= 32; --bit) {
        if (((rest >> bit) & 1) != 0) {
            rest ^= static_cast<unsigned __int128>(0x104C11DB7u) << (bit - 32);
            quotient |= uint64_t{1} << (bit - 32);
        }
    }
    return quotient;
}

// The register after the 16 bytes of v from 0, (v x^32) mod P, with v = H x^64 + L:
// H (x^96 mod P) + L x^32 is congruent and at most 96 bits; its top 32 bits W times
// (x^64 mod P) bring it to 64 bits, u; Barrett's quotient q = floor(floor(u / x^32) mu / x^32)
// leaves u + q P, whose low 32 bits are the remainder.
__attribute__((target("pclmul,ssse3"))) inline uint32_t Reduce128(__m128i v) {
    const __m128i k96k64 = _mm_set_epi64x(static_cast<long long>(XPowerMod(64)), static_cast<long long>(XPowerMod(96)));
    const __m128i muP = _mm_set_epi64x(static_cast<long long>(0x104C11DB7u), static_cast<long long>(BarrettQuotient()));
    const __m128i low64 = _mm_set_epi64x(0, -1);
    const __m128i w = _mm_xor_si128(_mm_clmulepi64_si128(v, k96k64, 0x01), _mm_slli_si128(_mm_and_si128(v, low64), 4));
    const __m128i u = _mm_xor_si128(_mm_clmulepi64_si128(_mm_srli_si128(w, 8), k96k64, 0x10), _mm_and_si128(w, low64));
    const __m128i q = _mm_srli_epi64(_mm_clmulepi64_si128(_mm_srli_epi64(u, 32), muP, 0x00), 32);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_xor_si128(_mm_clmulepi64_si128(q, muP, 0x10), u)));
}

// Byte shifts by a count known at run time, through the shuffle: 16 bytes of this table
// from 16 - r move a register r bytes up, from 32 - r take its top r bytes down.
alignas(16) constexpr uint8_t kShiftTable[48] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

template <unsigned Bits>
__attribute__((target("avx2,vpclmulqdq,pclmul"))) inline __m256i WideFoldConstants() {
    constexpr uint64_t high = XPowerMod(Bits + 64);
    constexpr uint64_t low = XPowerMod(Bits);
    return _mm256_set_epi64x(static_cast<long long>(high), static_cast<long long>(low), static_cast<long long>(high),
                             static_cast<long long>(low));
}
__attribute__((target("avx2,vpclmulqdq,pclmul"))) inline __m256i WideLoad(const uint8_t* p) {
    const __m256i reverse = _mm256_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5,
                                            6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), reverse);
}
__attribute__((target("avx2,vpclmulqdq,pclmul"))) inline __m256i WideFold(__m256i s, __m256i k) {
    return _mm256_xor_si256(_mm256_clmulepi64_epi128(s, k, 0x11), _mm256_clmulepi64_epi128(s, k, 0x00));
}
// From at least 128 bytes: 256-bit registers hold two blocks, the earlier one in the low
// lane; four of them fold 128 bytes a step. Returns the state of the 128 bytes of the last
// step, folded into one block; p and n move past the bytes taken (a multiple of 128).
__attribute__((target("avx2,vpclmulqdq,pclmul"))) __m128i FoldWide(uint32_t crc, const uint8_t*& p, size_t& n) {
    const __m256i k1024 = WideFoldConstants<1024>();
    __m256i y0 = _mm256_xor_si256(WideLoad(p), _mm256_set_epi32(0, 0, 0, 0, static_cast<int>(crc), 0, 0, 0));
    __m256i y1 = WideLoad(p + 32);
    __m256i y2 = WideLoad(p + 64);
    __m256i y3 = WideLoad(p + 96);
    p += 128;
    n -= 128;
    while (n >= 128) {
        y0 = _mm256_xor_si256(WideFold(y0, k1024), WideLoad(p));
        y1 = _mm256_xor_si256(WideFold(y1, k1024), WideLoad(p + 32));
        y2 = _mm256_xor_si256(WideFold(y2, k1024), WideLoad(p + 64));
        y3 = _mm256_xor_si256(WideFold(y3, k1024), WideLoad(p + 96));
        p += 128;
        n -= 128;
    }
    // The eight blocks, earliest first, each moved on by the bytes that follow it.
    __m256i y = _mm256_xor_si256(
        _mm256_xor_si256(WideFold(y0, _mm256_set_m128i(FoldConstants<768>(), FoldConstants<896>())),
                         WideFold(y1, _mm256_set_m128i(FoldConstants<512>(), FoldConstants<640>()))),
        _mm256_xor_si256(WideFold(y2, _mm256_set_m128i(FoldConstants<256>(), FoldConstants<384>())),
                         _mm256_blend_epi32(WideFold(y3, _mm256_set_m128i(FoldConstants<0>(), FoldConstants<128>())), y3,
                                            0xF0)));
    return _mm_xor_si128(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1));
}

bool HasWideClmul() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
}

// The register after the bytes, from `crc`. Each 16-byte block is read as a 128-bit
// polynomial, its first byte the most significant; the register enters as the top 32
// bits of the first block. Four 256-bit lanes (where the processor has them, see FoldWide)
// or four 128-bit lanes fold 128 or 64 bytes a step, then fold into one, which takes the
// rest 16 bytes at a time. The last r < 16 bytes T join as s x^(8r) + T: the
// top r bytes of s, X, give X x^128, folded, and the other 16 - r bytes of s followed by T
// form one more block. Fewer than 16 bytes go through the tables.
template <bool Wide>
__attribute__((target("pclmul,ssse3"))) uint32_t UpdateClmul(uint32_t crc, const uint8_t* p, size_t n) {
    if (n < 16) return Crc32UpdateSlicing8(crc, p, n);
    const __m128i k128 = FoldConstants<128>();
    const __m128i crcBlock = _mm_set_epi32(static_cast<int>(crc), 0, 0, 0);
    __m128i s;
    if (Wide && n >= 128) {
        s = FoldWide(crc, p, n);
    } else if (n >= 64) {
        const __m128i k512 = FoldConstants<512>();
        const __m128i k384 = FoldConstants<384>();
        const __m128i k256 = FoldConstants<256>();
        __m128i s0 = _mm_xor_si128(LoadBlock(p), crcBlock);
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
        s = _mm_xor_si128(_mm_xor_si128(Fold(s0, k384), Fold(s1, k256)), _mm_xor_si128(Fold(s2, k128), s3));
    } else {
        s = _mm_xor_si128(LoadBlock(p), crcBlock);
        p += 16;
        n -= 16;
    }
    while (n >= 16) {
        s = _mm_xor_si128(Fold(s, k128), LoadBlock(p));
        p += 16;
        n -= 16;
    }
    if (n != 0) {
        // The last 16 bytes of the data end in the tail: their low n bytes are T.
        const __m128i last = LoadBlock(p + n - 16);
        const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShiftTable + 16 - n));
        const __m128i down = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShiftTable + 32 - n));
        const __m128i tail = _mm_and_si128(last, _mm_shuffle_epi8(_mm_set1_epi8(-1), down));
        const __m128i block = _mm_or_si128(_mm_shuffle_epi8(s, up), tail);
        s = _mm_xor_si128(Fold(_mm_shuffle_epi8(s, down), k128), block);
    }
    return Reduce128(s);
}

bool HasClmul() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
}
#endif

typedef uint32_t (*UpdateFunction)(uint32_t, const uint8_t*, size_t);

UpdateFunction ChooseUpdate() {
#ifdef KESTRIVAL_CRC32_CLMUL
    if (HasClmul()) return HasWideClmul() ? &UpdateClmul<true> : &UpdateClmul<false>;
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
    case ECrc32Path::Clmul128:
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

// The carry-less path where the processor has it is the fastest one, which Crc32Update takes.
uint32_t Crc32UpdateClmul(uint32_t crc, const uint8_t* data, size_t count) { return Crc32Update(crc, data, count); }

namespace {
uint32_t Crc32UpdateClmul128(uint32_t crc, const uint8_t* data, size_t count) {
#ifdef KESTRIVAL_CRC32_CLMUL
    static const bool available = HasClmul();
    if (available) return UpdateClmul<false>(crc, data, count);
#endif
    return Crc32UpdateSlicing8(crc, data, count);
}
}  // namespace

uint32_t Crc32UpdateWith(ECrc32Path path, uint32_t crc, const uint8_t* data, size_t count) {
    switch (path) {
    case ECrc32Path::Bytewise:
        return Crc32UpdateBytewise(crc, data, count);
    case ECrc32Path::Slicing8:
        return Crc32UpdateSlicing8(crc, data, count);
    case ECrc32Path::Clmul:
        return Crc32UpdateClmul(crc, data, count);
    case ECrc32Path::Clmul128:
        return Crc32UpdateClmul128(crc, data, count);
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

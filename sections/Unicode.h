#pragma once
// Unicode helpers of the text decoders: characters out as UTF-8, UTF-16 in.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "sections/ObjectPool.h"

// The character that stands for bytes that do not decode.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Appends a character in UTF-8; a surrogate or a value beyond U+10FFFF as U+FFFD.
inline void AppendUtf8(std::string& out, char32_t code) {
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = kReplacementCharacter;
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// The next character of big-endian UTF-16 at p (p moves past it): a surrogate pair is one
// character; a lone surrogate, or a last byte without its partner, is U+FFFD.
inline char32_t NextUtf16(const uint8_t*& p, const uint8_t* end) {
    if (end - p < 2) {
        p = end;
        return kReplacementCharacter;
    }
    const char32_t unit = static_cast<char32_t>(p[0] << 8 | p[1]);
    p += 2;
    if (unit < 0xD800 || unit > 0xDFFF) return unit;
    if (unit <= 0xDBFF && end - p >= 2) {
        const char32_t low = static_cast<char32_t>(p[0] << 8 | p[1]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            p += 2;
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    return kReplacementCharacter;
}

// The length of the well-formed UTF-8 sequence at p (1 to 4; no overlong form, surrogate
// or value beyond U+10FFFF), or 0; *code is its character.
inline size_t Utf8SequenceAt(const uint8_t* p, const uint8_t* end, char32_t* code) {
    const uint8_t lead = *p;
    if (lead < 0x80) {
        *code = lead;
        return 1;
    }
    size_t length;
    char32_t value;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (static_cast<size_t>(end - p) < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (p[k] & 0x3F);
    }
    constexpr char32_t kShortest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kShortest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *code = value;
    return length;
}

// Whether any byte of [p, end) is 0x80 or above; eight bytes a step.
inline bool AnyHighByte(const uint8_t* p, const uint8_t* end) {
    for (; end - p >= 8; p += 8) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if ((word & 0x8080808080808080ull) != 0) return true;
    }
    for (; p < end; ++p)
        if (*p >= 0x80) return true;
    return false;
}

// The UTF-8 form of a text where it differs from the text's bytes, in a block of the pool.
struct SPooledText : CPooled {
    explicit SPooledText(std::string&& from) : text(std::move(from)) {}
    std::string text;
};

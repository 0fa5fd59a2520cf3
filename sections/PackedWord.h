#pragma once
// Bit fields packed in a word of up to eight bytes, read as the standards' tables give
// them: each field by its width, from the most significant bit down.
//
// A word is taken whole (from a value that the bounded reader read, so that a word the
// bytes do not hold reads as 0 in every field, as the reader's own reads do), or byte by
// byte from a reader as far as the reader still holds it: then a field that lies in the
// bytes that are there keeps its value, and a field that runs past them reads 0.
//
// Everything is inline, so that fields of constant width and position cost the shift and
// mask that a decoder would write by hand.

#include <cstddef>
#include <cstdint>

#include "sections/ByteReader.h"

class CPackedWord {
public:
    // A word of `bits` bits, all held.
    constexpr CPackedWord(uint64_t value, unsigned bits) : m_value(value), m_bits(bits), m_held(bits) {}

    // The next `bytes` bytes of the reader, as far as it holds them; the reader moves past
    // the bytes taken and is not marked failed by the ones missing.
    CPackedWord(CByteReader& reader, unsigned bytes) : m_bits(8 * bytes) {
        for (unsigned i = 0; i < bytes; ++i) {
            m_value <<= 8;
            if (reader.Has(1)) {
                m_value |= reader.U8();
                m_held += 8;
            }
        }
    }

    // The next `bytes` bytes (1 to 4) of the reader as one word read whole: every field
    // reads 0, and the reader is marked failed, when they are not all there.
    static CPackedWord Read(CByteReader& reader, unsigned bytes) {
        switch (bytes) {
            case 1: return CPackedWord(reader.U8(), 8);
            case 2: return CPackedWord(reader.U16(), 16);
            case 3: return CPackedWord(reader.U24(), 24);
            default: return CPackedWord(reader.U32(), 32);
        }
    }

    // The same for the bytes at offset from the reader's position, without moving it.
    static CPackedWord Peek(const CByteReader& reader, size_t offset, unsigned bytes) {
        CByteReader at = reader.From(offset);
        return Read(at, bytes);
    }

    // The `width` bits that start `from` bits below the top of the word; 0 when they are
    // not all held.
    constexpr uint32_t Field(unsigned from, unsigned width) const {
        if (from + width > m_held) return 0;
        return static_cast<uint32_t>((m_value >> (m_bits - from - width)) & ((uint64_t{1} << width) - 1));
    }

    // The next `width` bits after the fields read so far.
    constexpr uint32_t Bits(unsigned width) {
        const uint32_t value = Field(m_next, width);
        m_next += width;
        return value;
    }

    // Passes over `width` bits (reserved bits, or a field not kept).
    constexpr void Skip(unsigned width) { m_next += width; }

private:
    uint64_t m_value = 0;
    unsigned m_bits;
    unsigned m_held = 0;
    unsigned m_next = 0;
};

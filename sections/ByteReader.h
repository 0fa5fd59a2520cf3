#pragma once
// The one bounded reader that every decoder reads through.
//
// A reader covers [begin, end). Reads are big-endian. A read that would pass the end
// yields 0 and marks the reader failed: it holds nothing from then on, and the mark is
// sticky, so a decoder can read a run of fields and test once. Nested structures take a
// sub-reader bounded by their own length field, clipped to what the parent still holds.
//
// A failed reader points at a mark of its own instead of at its bytes, so that a reader
// is two pointers, which calls pass in registers. What is taken from a failed reader
// (a sub-reader, a tail) is empty and failed too.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CByteReader {
public:
    CByteReader() = default;
    CByteReader(const uint8_t* begin, const uint8_t* end)
        : m_pos(begin), m_end(end < begin ? begin : end) {}
    CByteReader(const uint8_t* begin, size_t size) : m_pos(begin), m_end(begin + size) {}

    size_t Remaining() const { return static_cast<size_t>(m_end - m_pos); }
    bool Has(size_t n) const { return n <= Remaining(); }
    bool AtEnd() const { return m_pos == m_end; }
    bool Failed() const { return m_end == FailedMark(); }
    const uint8_t* Position() const { return m_pos; }
    const uint8_t* End() const { return m_end; }

    uint8_t U8() { return Take(1) ? m_pos[-1] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(Uint(2)); }
    uint32_t U24() { return static_cast<uint32_t>(Uint(3)); }
    uint32_t U32() { return static_cast<uint32_t>(Uint(4)); }
    uint64_t U40() { return Uint(5); }
    uint64_t U48() { return Uint(6); }

    // The byte at offset from the current position, without moving; 0 past the end.
    uint8_t Peek(size_t offset = 0) const { return offset < Remaining() ? m_pos[offset] : 0; }

    void Skip(size_t n) { Take(n); }

    // The next n bytes as a reader of their own; the parent moves past them. When fewer
    // than n remain, the sub-reader holds what there is and the parent is marked failed.
    CByteReader Sub(size_t n) {
        const uint8_t* start = m_pos;
        size_t have = n <= Remaining() ? n : Remaining();
        Take(n);
        return CByteReader(start, start + have);
    }

    // A reader over the bytes from offset to the end, leaving this one where it is.
    CByteReader From(size_t offset) const {
        return CByteReader(offset <= Remaining() ? m_pos + offset : m_end, m_end);
    }

    // Up to n bytes copied out; only the bytes that are there.
    std::vector<uint8_t> Bytes(size_t n) {
        CByteReader part = Sub(n);
        return std::vector<uint8_t>(part.m_pos, part.m_end);
    }
    std::string Text(size_t n) {
        CByteReader part = Sub(n);
        return std::string(reinterpret_cast<const char*>(part.m_pos), part.Remaining());
    }
    std::vector<uint8_t> Rest() { return Bytes(Remaining()); }

private:
    static const uint8_t* FailedMark() {
        static constexpr uint8_t mark = 0;
        return &mark;
    }
    bool Take(size_t n) {
        if (n > Remaining()) {
            m_pos = m_end = FailedMark();
            return false;
        }
        m_pos += n;
        return true;
    }
    uint64_t Uint(size_t n) {
        if (!Take(n)) return 0;
        uint64_t v = 0;
        for (const uint8_t* p = m_pos - n; p != m_pos; ++p) v = (v << 8) | *p;
        return v;
    }

    const uint8_t* m_pos = nullptr;
    const uint8_t* m_end = nullptr;
};

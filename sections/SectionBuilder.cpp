/*
 * Assembles a section by appending to one byte vector that starts with the header, then completes
 * it in a copy. Long or Short lays down the header with a zero length, the chained writers append
 * big-endian fields, and BeginLength and EndLength bracket inner loops through a stack of marks,
 * so loops may nest. Build refuses marks still open, writes section_length and last appends the
 * CRC_32. As it leaves the builder unchanged, it can be called again after more is appended.
 */
#include "sections/SectionBuilder.h"

#include <stdexcept>

#include "sections/Crc32.h"

CSectionBuilder CSectionBuilder::Long(uint8_t tableId, uint16_t tableIdExtension, uint8_t version,
                                      uint8_t sectionNumber, uint8_t lastSectionNumber, bool currentNext) {
    CSectionBuilder b;
    b.m_crc = true;
    // The high nibble of 0xB0 holds the syntax bit and two reserved bits; the length bits stay 0
    // until Build. In byte 5, version 3 with currentNext set gives 0xC0 | 0x06 | 1 = 0xC7.
    b.m_bytes = {tableId,
                 0xB0,
                 0x00,
                 static_cast<uint8_t>(tableIdExtension >> 8),
                 static_cast<uint8_t>(tableIdExtension),
                 static_cast<uint8_t>(0xC0 | ((version & 0x1F) << 1) | (currentNext ? 1 : 0)),
                 sectionNumber,
                 lastSectionNumber};
    return b;
}

CSectionBuilder CSectionBuilder::Short(uint8_t tableId, bool withCrc) {
    CSectionBuilder b;
    b.m_crc = withCrc;
    b.m_bytes = {tableId, 0x70, 0x00};
    return b;
}

CSectionBuilder& CSectionBuilder::U8(uint8_t v) {
    m_bytes.push_back(v);
    return *this;
}

CSectionBuilder& CSectionBuilder::U16(uint16_t v) { return U8(static_cast<uint8_t>(v >> 8)).U8(static_cast<uint8_t>(v)); }

CSectionBuilder& CSectionBuilder::U24(uint32_t v) { return U8(static_cast<uint8_t>(v >> 16)).U16(static_cast<uint16_t>(v)); }

CSectionBuilder& CSectionBuilder::U32(uint32_t v) { return U16(static_cast<uint16_t>(v >> 16)).U16(static_cast<uint16_t>(v)); }

CSectionBuilder& CSectionBuilder::Bytes(const std::vector<uint8_t>& bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

CSectionBuilder& CSectionBuilder::Bytes(std::initializer_list<uint8_t> bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

CSectionBuilder& CSectionBuilder::Text(std::string_view text) {
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    return *this;
}

CSectionBuilder& CSectionBuilder::Pid(uint16_t pid, uint8_t highBits) {
    return U16(static_cast<uint16_t>(((highBits & 0x7) << 13) | (pid & 0x1FFF)));
}

CSectionBuilder& CSectionBuilder::Descriptor(uint8_t tag, std::initializer_list<uint8_t> payload) {
    return Descriptor(tag, std::vector<uint8_t>(payload));
}

CSectionBuilder& CSectionBuilder::Descriptor(uint8_t tag, const std::vector<uint8_t>& payload) {
    // Checked before the first write, so a refused payload leaves the bytes as they were.
    if (payload.size() > 0xFF) throw std::length_error("descriptor payload longer than descriptor_length can say");
    U8(tag).U8(static_cast<uint8_t>(payload.size()));
    return Bytes(payload);
}

CSectionBuilder& CSectionBuilder::BeginLength(int bits, uint16_t highBits) {
    if (bits != 8 && bits != 12 && bits != 16) throw std::invalid_argument("length field of 8, 12 or 16 bits");
    // The mark holds an offset, not a pointer, because later appends may reallocate the vector.
    m_open.push_back({m_bytes.size(), bits, highBits});
    m_bytes.resize(m_bytes.size() + (bits == 8 ? 1 : 2), 0);
    return *this;
}

CSectionBuilder& CSectionBuilder::EndLength() {
    if (m_open.empty()) throw std::logic_error("EndLength without BeginLength");
    SMark mark = m_open.back();
    m_open.pop_back();
    size_t width = mark.bits == 8 ? 1 : 2;
    // The length field does not count itself: a 12-bit field at offset 10 with 5 bytes after it
    // ends at 17, and 17 - 10 - 2 = 5. With highBits 0xF the word becomes 0xF005.
    size_t value = m_bytes.size() - mark.offset - width;
    if (value >> mark.bits) throw std::length_error("length does not fit its length field");
    if (mark.bits == 8) {
        m_bytes[mark.offset] = static_cast<uint8_t>(value);
    } else {
        uint16_t word = static_cast<uint16_t>(value & ((1u << mark.bits) - 1));
        if (mark.bits < 16) word |= static_cast<uint16_t>(mark.highBits << mark.bits);
        m_bytes[mark.offset] = static_cast<uint8_t>(word >> 8);
        m_bytes[mark.offset + 1] = static_cast<uint8_t>(word);
    }
    return *this;
}

CSectionBuilder& CSectionBuilder::ForceSectionLength(uint16_t length) {
    m_forceLength = true;
    m_length = length & 0x0FFF;
    return *this;
}

CSectionBuilder& CSectionBuilder::ForceCrc(uint32_t crc) {
    m_forceCrc = true;
    m_crcValue = crc;
    return *this;
}

CSectionBuilder& CSectionBuilder::SyntaxBits(bool syntax, bool privateIndicator) {
    // Replaces the top two bits only. Build keeps the high nibble of byte 1, so this setting
    // survives; whether a CRC_32 is appended does not depend on it.
    m_bytes[1] = static_cast<uint8_t>((m_bytes[1] & 0x3F) | (syntax ? 0x80 : 0) | (privateIndicator ? 0x40 : 0));
    return *this;
}

std::vector<uint8_t> CSectionBuilder::Build() const {
    if (!m_open.empty()) throw std::logic_error("BeginLength without EndLength");
    std::vector<uint8_t> out = m_bytes;
    // section_length counts what follows byte 2, CRC_32 included: a long section without a body
    // gives 8 - 3 + 4 = 9. The limit applies to this real length even when another is forced.
    size_t length = out.size() - 3 + (m_crc ? 4 : 0);
    if (length > 0xFFF) throw std::length_error("section longer than section_length can say");
    uint16_t sectionLength = m_forceLength ? m_length : static_cast<uint16_t>(length);
    out[1] = static_cast<uint8_t>((out[1] & 0xF0) | (sectionLength >> 8));
    out[2] = static_cast<uint8_t>(sectionLength);
    if (m_crc) {
        // Computed after the length is in place, so the CRC_32 covers a forced section_length too.
        uint32_t crc = m_forceCrc ? m_crcValue : ComputeCrc32(out.data(), out.size());
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(crc >> shift));
    }
    return out;
}

std::vector<uint8_t> Concatenate(std::initializer_list<std::vector<uint8_t>> sections) {
    std::vector<uint8_t> out;
    for (const auto& s : sections) out.insert(out.end(), s.begin(), s.end());
    return out;
}

#pragma once
// Builds section bytes: header fields, body, lengths and CRC_32 filled in. Used by the
// tests, the fuzz seed corpus and the demo input generator.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

class CSectionBuilder {
public:
    // A long-form section (section_syntax_indicator 1) ending in CRC_32.
    static CSectionBuilder Long(uint8_t tableId, uint16_t tableIdExtension, uint8_t version = 0,
                                uint8_t sectionNumber = 0, uint8_t lastSectionNumber = 0, bool currentNext = true);
    // A short-form section, with or without a CRC_32 at its end.
    static CSectionBuilder Short(uint8_t tableId, bool withCrc = false);

    CSectionBuilder& U8(uint8_t v);
    CSectionBuilder& U16(uint16_t v);
    CSectionBuilder& U24(uint32_t v);
    CSectionBuilder& U32(uint32_t v);
    CSectionBuilder& Bytes(const std::vector<uint8_t>& bytes);
    CSectionBuilder& Bytes(std::initializer_list<uint8_t> bytes);
    CSectionBuilder& Text(std::string_view text);
    // A 13-bit PID behind three reserved bits set to 1.
    CSectionBuilder& Pid(uint16_t pid, uint8_t highBits = 0x7);
    // A descriptor: tag, length, payload.
    CSectionBuilder& Descriptor(uint8_t tag, std::initializer_list<uint8_t> payload);
    CSectionBuilder& Descriptor(uint8_t tag, const std::vector<uint8_t>& payload);

    // A length field of `bits` bits (8, 12 or 16) whose value is patched by the matching
    // EndLength to the number of bytes written between the two. Bits above the length in
    // its 16-bit word are set from `highBits` (reserved bits are normally all 1). A length
    // that the field cannot hold throws std::length_error, as does a descriptor payload
    // longer than 255 bytes.
    CSectionBuilder& BeginLength(int bits = 12, uint16_t highBits = 0xF);
    CSectionBuilder& EndLength();

    // Overrides the section_length that Build writes (to build damaged sections).
    CSectionBuilder& ForceSectionLength(uint16_t length);
    // Writes this CRC_32 instead of the right one.
    CSectionBuilder& ForceCrc(uint32_t crc);
    // The section_syntax_indicator and private_indicator bits of byte 1.
    CSectionBuilder& SyntaxBits(bool syntax, bool privateIndicator);

    std::vector<uint8_t> Build() const;

private:
    struct SMark {
        size_t offset;
        int bits;
        uint16_t highBits;
    };

    std::vector<uint8_t> m_bytes;  // from byte 0; section_length and CRC filled by Build
    std::vector<SMark> m_open;
    bool m_crc = false;
    bool m_forceLength = false;
    uint16_t m_length = 0;
    bool m_forceCrc = false;
    uint32_t m_crcValue = 0;
};

// Sections back to back, as a section file holds them.
std::vector<uint8_t> Concatenate(std::initializer_list<std::vector<uint8_t>> sections);

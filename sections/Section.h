#pragma once
// The section header classes. Every section class derives from one of them and decodes
// its bytes once, in its constructor, from a pointer to byte 0 of the section.
//
// A section is read only within its own extent, bytes 0 to section_length + 2: whoever
// constructs one makes sure that those bytes are there (the input pin refuses a sample
// that is shorter than its header says). Within the extent every read is bounded.

#include <cstdint>

#include "sections/ByteReader.h"
#include "sections/PackedWord.h"

class CSection {
public:
    explicit CSection(const uint8_t* pSection);
    virtual ~CSection();
    CSection(const CSection&) = delete;
    CSection& operator=(const CSection&) = delete;

    uint8_t GetTableId() const { return table_id; }
    uint8_t GetSectionSyntaxIndicator() const { return section_syntax_indicator; }
    uint16_t GetSectionLength() const { return section_length; }

    // The number of bytes the section occupies, header and CRC_32 included.
    static uint32_t ExtentOf(const uint8_t* pSection) {
        return 3u + CPackedWord(uint32_t{pSection[1]} << 8 | pSection[2], 16).Field(4, 12);
    }

protected:
    // Bytes 0 to section_length + 2.
    CByteReader Extent(const uint8_t* pSection) const { return CByteReader(pSection, 3u + section_length); }

private:
    uint32_t table_id : 8;
    uint32_t section_syntax_indicator : 1;
    uint32_t section_length : 12;
};

class CLongSection : public CSection {
public:
    explicit CLongSection(const uint8_t* pSection);
    ~CLongSection() override;

    uint16_t GetTableIdExtension() const { return table_id_extension; }
    uint8_t GetVersionNumber() const { return version_number; }
    uint8_t GetCurrentNextIndicator() const { return current_next_indicator; }
    uint8_t GetSectionNumber() const { return section_number; }
    uint8_t GetLastSectionNumber() const { return last_section_number; }

private:
    uint32_t table_id_extension : 16;
    uint32_t version_number : 5;
    uint32_t current_next_indicator : 1;
    uint32_t section_number : 8;
    uint8_t last_section_number;
};

// A long-form section ending in CRC_32: the base of every long-form table section.
class CCrcSection : public CLongSection {
public:
    explicit CCrcSection(const uint8_t* pSection);
    ~CCrcSection() override;

    uint32_t GetCrc32() const { return CRC_32; }

protected:
    // The table's own bytes: from byte 8 up to, not into, the CRC_32.
    CByteReader Body(const uint8_t* pSection) const;

private:
    uint32_t CRC_32;
};

// A short-form section that still ends in CRC_32.
class CShortCrcSection : public CSection {
public:
    explicit CShortCrcSection(const uint8_t* pSection);
    ~CShortCrcSection() override;

    uint32_t GetCrc32() const { return CRC_32; }

protected:
    // From byte 3 up to, not into, the CRC_32.
    CByteReader Body(const uint8_t* pSection) const;

private:
    uint32_t CRC_32;
};

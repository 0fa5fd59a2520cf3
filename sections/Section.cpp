/*
 * Decodes a section header once, base class first: CSection reads section_length, which sets the
 * extent that the derived constructors then read within, so that order must hold. The pointer is
 * not kept, so Body takes it again and needs the same section. CRC_32 is stored as read, without
 * being compared to a computed value.
 */
#include "sections/Section.h"

namespace {
// CRC_32 stands in the last four bytes of the extent, from offset section_length - 1.
uint32_t ReadCrc(CByteReader extent) {
    if (extent.Remaining() < 4) return 0;
    return extent.From(extent.Remaining() - 4).U32();
}

// Gives an empty reader when the header and CRC_32 do not both fit, so that End() - 4 cannot fall
// before the body's start. With first = 8, section_length 13 makes a 16-byte extent and a body of
// bytes 8 to 11.
CByteReader BodyBetween(CByteReader extent, size_t first) {
    if (extent.Remaining() < first + 4) return CByteReader(extent.Position(), extent.Position());
    return CByteReader(extent.Position() + first, extent.End() - 4);
}
}  // namespace

CSection::CSection(const uint8_t* pSection) : table_id(pSection[0]) {
    // section_syntax_indicator, a private or zero bit, two reserved bits, then section_length.
    CPackedWord word(static_cast<uint32_t>(pSection[1]) << 8 | pSection[2], 16);
    section_syntax_indicator = word.Bits(1);
    word.Skip(3);
    section_length = word.Bits(12);
}

CSection::~CSection() = default;

CLongSection::CLongSection(const uint8_t* pSection) : CSection(pSection) {
    CByteReader r = Extent(pSection).From(3);
    table_id_extension = r.U16();
    CPackedWord b5 = CPackedWord::Read(r, 1);
    b5.Skip(2);
    version_number = b5.Bits(5);
    current_next_indicator = b5.Bits(1);
    section_number = r.U8();
    last_section_number = r.U8();
}

CLongSection::~CLongSection() = default;

CCrcSection::CCrcSection(const uint8_t* pSection) : CLongSection(pSection), CRC_32(ReadCrc(Extent(pSection))) {}

CCrcSection::~CCrcSection() = default;

CByteReader CCrcSection::Body(const uint8_t* pSection) const { return BodyBetween(Extent(pSection), 8); }

CShortCrcSection::CShortCrcSection(const uint8_t* pSection) : CSection(pSection), CRC_32(ReadCrc(Extent(pSection))) {}

CShortCrcSection::~CShortCrcSection() = default;

CByteReader CShortCrcSection::Body(const uint8_t* pSection) const { return BodyBetween(Extent(pSection), 3); }

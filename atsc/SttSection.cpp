/*
 * Decodes the fixed fields in wire order, each read moving the reader on, and gives what is left
 * to the descriptor loop.
 */
#include "atsc/SttSection.h"

#include "sections/PackedWord.h"

CDaylightSaving::CDaylightSaving(CByteReader field) {
    CPackedWord first = CPackedWord::Read(field, 1);
    // A first byte of 0xE3 (1 11 00011) gives status 1 and day 3.
    DS_status = first.Bits(1);
    first.Skip(2);
    DS_day_of_month = first.Bits(5);
    DS_hour = field.U8();
}

CDaylightSaving::~CDaylightSaving() = default;

CSttSection::CSttSection(const uint8_t* pSection) : CCrcSection(pSection) {
    CByteReader body = Body(pSection);
    protocol_version = body.U8();
    system_time = body.U32();
    GPS_UTC_offset = body.U8();
    m_daylightSaving = std::make_unique<CDaylightSaving>(body.Sub(2));
    // No length field: the loop runs up to the CRC_32.
    AddLoop(body, kAtscContext);
}

CSttSection::~CSttSection() = default;

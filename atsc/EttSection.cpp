/*
 * Reads the fixed fields, then gives the remaining body to the text structure.
 */
#include "atsc/EttSection.h"

CEttSection::CEttSection(const uint8_t* pSection) : CCrcSection(pSection) {
    CByteReader body = Body(pSection);
    protocol_version = body.U8();
    ETM_id = body.U32();
    // 14 is 5 header bytes after section_length, 5 read here and 4 of CRC_32.
    if (GetSectionLength() > 14) extended_text_message = std::make_unique<CMultipleString>(body);
}

CEttSection::~CEttSection() = default;

/*
 * Reads the UTC time, then the descriptor loop, in stream order, because each read moves the same
 * reader forward.
 */
#include "dvb/TotSection.h"

#include "sections/PackedWord.h"

CTotSection::CTotSection(const uint8_t* pSection) : CShortCrcSection(pSection) {
    CByteReader body = Body(pSection);
    UTC_time_mjd = body.U16();
    UTC_time_bcd = body.U24();
    descriptors_loop_length = CPackedWord::Read(body, 2).Field(4, 12);
    AddLoop(body.Sub(descriptors_loop_length), kDvbContext);
}

CTotSection::~CTotSection() = default;

#include "dvb/TotSection.h"

CTotSection::CTotSection(const uint8_t* pSection) : CShortCrcSection(pSection) {
    CByteReader body = Body(pSection);
    UTC_time_mjd = body.U16();
    UTC_time_bcd = body.U24();
    descriptors_loop_length = body.U16() & 0x0FFF;
    AddLoop(body.Sub(descriptors_loop_length), kDvbContext);
}

CTotSection::~CTotSection() = default;

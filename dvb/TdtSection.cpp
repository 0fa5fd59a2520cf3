#include "dvb/TdtSection.h"

CTdtSection::CTdtSection(const uint8_t* pSection) : CSection(pSection) {
    // A section_length too short for the five bytes leaves the missing fields 0.
    CByteReader body = Extent(pSection).From(3);
    UTC_time_mjd = body.U16();
    UTC_time_bcd = body.U24();
}

CTdtSection::~CTdtSection() = default;

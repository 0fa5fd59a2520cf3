/*
 * Keeps the bytes after the 3-byte header as the payload.
 */
#include "dvb/StuffingSection.h"

CStuffingSection::CStuffingSection(const uint8_t* pSection)
    : CSection(pSection), payload(Extent(pSection).From(3).Rest()) {}

CStuffingSection::~CStuffingSection() = default;

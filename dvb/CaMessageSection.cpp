/*
 * Keeps as payload what Extent leaves after three bytes.
 */
#include "dvb/CaMessageSection.h"

CCaMessageSection::CCaMessageSection(const uint8_t* pSection)
    : CSection(pSection), payload(Extent(pSection).From(3).Rest()) {}

CCaMessageSection::~CCaMessageSection() = default;

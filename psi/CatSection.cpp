/*
 * Decodes the section body as one descriptor loop in kDvbContext.
 */
#include "psi/CatSection.h"

CCatSection::CCatSection(const uint8_t* pSection) : CCrcSection(pSection) { AddLoop(Body(pSection), kDvbContext); }

CCatSection::~CCatSection() = default;

/*
 * Both constructors only pass their bytes on; the base classes do the decoding.
 */
#include "dvb/BatSection.h"

CBatTransportStream::CBatTransportStream(CByteReader entry) : CTransportStreamEntry(entry) {}

CBatTransportStream::~CBatTransportStream() = default;

CBatSection::CBatSection(const uint8_t* pSection) : CTransportStreamLoopSection(pSection) {}

CBatSection::~CBatSection() = default;

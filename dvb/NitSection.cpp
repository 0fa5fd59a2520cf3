/*
 * Hands the section or entry to the transport stream loop bases and adds no fields of its own.
 */
#include "dvb/NitSection.h"

CNitTransportStream::CNitTransportStream(CByteReader entry) : CTransportStreamEntry(entry) {}

CNitTransportStream::~CNitTransportStream() = default;

CNitSection::CNitSection(const uint8_t* pSection) : CTransportStreamLoopSection(pSection) {}

CNitSection::~CNitSection() = default;

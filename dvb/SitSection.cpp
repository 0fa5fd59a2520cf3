/*
 * Reads the section-wide descriptors first and then the services, each of which takes its own
 * descriptor loop in the same way.
 */
#include "dvb/SitSection.h"

#include "sections/EntryLoop.h"
#include "sections/PackedWord.h"

CSitService::CSitService(CByteReader entry) {
    service_id = entry.U16();
    CPackedWord word = CPackedWord::Read(entry, 2);
    // The top bit is skipped: 0xC00A gives running_status 4 and a 10-byte loop.
    word.Skip(1);
    running_status = word.Bits(3);
    service_loop_length = word.Bits(12);
    AddLoop(entry.Sub(service_loop_length), kDvbContext);
}

CSitService::~CSitService() = default;

CSitSection::CSitSection(const uint8_t* pSection) : CCrcSection(pSection) {
    CByteReader body = Body(pSection);
    transmission_info_loop_length = CPackedWord::Read(body, 2).Field(4, 12);
    // The services start where this loop ends, so it has to be taken first.
    AddLoop(body.Sub(transmission_info_loop_length), kDvbContext);
    // A service needs its four fixed bytes; its descriptor loop is cut at the CRC_32.
    ReadEntriesToCrc(body, 4, m_services, &CSitService::GetServiceLoopLength);
}

CSitSection::~CSitSection() = default;

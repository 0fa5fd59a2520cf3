#include "dvb/SitSection.h"

#include "sections/EntryLoop.h"

CSitService::CSitService(CByteReader entry) {
    service_id = entry.U16();
    uint16_t word = entry.U16();
    running_status = (word >> 12) & 0x7;
    service_loop_length = word & 0x0FFF;
    AddLoop(entry.Sub(service_loop_length), kDvbContext);
}

CSitService::~CSitService() = default;

CSitSection::CSitSection(const uint8_t* pSection) : CCrcSection(pSection) {
    CByteReader body = Body(pSection);
    transmission_info_loop_length = body.U16() & 0x0FFF;
    AddLoop(body.Sub(transmission_info_loop_length), kDvbContext);
    // A service needs its four fixed bytes; its descriptor loop is cut at the CRC_32.
    ReadEntriesToCrc(body, 4, m_services, &CSitService::GetServiceLoopLength);
}

CSitSection::~CSitSection() = default;

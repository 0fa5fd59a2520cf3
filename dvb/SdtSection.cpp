#include "dvb/SdtSection.h"

#include "sections/EntryLoop.h"

CSdtService::CSdtService(CByteReader entry) {
    service_id = entry.U16();
    uint8_t flags = entry.U8();
    EIT_schedule_flag = (flags >> 1) & 1;
    EIT_present_following_flag = flags & 1;
    uint16_t word = entry.U16();
    running_status = word >> 13;
    free_CA_mode = (word >> 12) & 1;
    descriptors_loop_length = word & 0x0FFF;
    AddLoop(entry.Sub(descriptors_loop_length), kDvbContext);
}

CSdtService::~CSdtService() = default;

CSdtSection::CSdtSection(const uint8_t* pSection) : CCrcSection(pSection) {
    CByteReader body = Body(pSection);
    original_network_id = body.U16();
    body.Skip(1);
    // A service needs its five fixed bytes; its descriptor loop is cut at the CRC_32.
    ReadEntriesToCrc(body, 5, m_services, &CSdtService::GetDescriptorsLoopLength);
}

CSdtSection::~CSdtSection() = default;

/*
 * Walks the service loop up to the CRC_32 and builds one CSdtService per entry, which reads its
 * fixed fields and then hands its own descriptor loop to the list base.
 */
#include "dvb/SdtSection.h"

#include "sections/EntryLoop.h"
#include "sections/PackedWord.h"

CSdtService::CSdtService(CByteReader entry) {
    service_id = entry.U16();
    CPackedWord flags = CPackedWord::Read(entry, 1);
    flags.Skip(6);
    EIT_schedule_flag = flags.Bits(1);
    EIT_present_following_flag = flags.Bits(1);
    CPackedWord word = CPackedWord::Read(entry, 2);
    // Splits 16 bits as 3, 1 and 12: 0x8020 gives running_status 4, free_CA_mode 0 and a 32-byte
    // descriptor loop.
    running_status = word.Bits(3);
    free_CA_mode = word.Bits(1);
    descriptors_loop_length = word.Bits(12);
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

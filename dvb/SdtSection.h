#pragma once
// Service description section, table_id 0x42 (actual transport stream) and 0x46 (other
// transport stream). The table_id_extension is the transport_stream_id.

#include <cstdint>
#include <vector>

#include "sections/Descriptor.h"
#include "sections/OwnedList.h"
#include "sections/Section.h"

class CSdtService : public CDescriptorList {
public:
    // From byte 0 of the entry; the reader ends where the section's service loop ends.
    explicit CSdtService(CByteReader entry);
    ~CSdtService() override;

    uint16_t GetServiceId() const { return service_id; }
    uint8_t GetEitScheduleFlag() const { return EIT_schedule_flag; }
    uint8_t GetEitPresentFollowingFlag() const { return EIT_present_following_flag; }
    // 0 undefined, 1 not running, 2 starts in a few seconds, 3 pausing, 4 running,
    // 5 service off-air, 6 and 7 reserved.
    uint8_t GetRunningStatus() const { return running_status; }
    uint8_t GetFreeCaMode() const { return free_CA_mode; }
    uint16_t GetDescriptorsLoopLength() const { return descriptors_loop_length; }

private:
    uint32_t service_id : 16;
    uint32_t EIT_schedule_flag : 1;
    uint32_t EIT_present_following_flag : 1;
    uint32_t running_status : 3;
    uint32_t free_CA_mode : 1;
    uint32_t descriptors_loop_length : 12;
};

class CSdtSection : public CCrcSection {
public:
    explicit CSdtSection(const uint8_t* pSection);
    ~CSdtSection() override;

    uint16_t GetOriginalNetworkId() const { return original_network_id; }
    const CPooledVector<CSdtService*>& GetServices() const { return m_services.Items(); }

private:
    uint16_t original_network_id;
    COwnedList<CSdtService> m_services;
};

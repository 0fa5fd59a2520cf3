#pragma once
// DVB event information section, every table_id from 0x4E to 0x6F: present/following
// (0x4E actual, 0x4F other) and schedule (0x50 to 0x5F actual, 0x60 to 0x6F other).
// The table_id_extension is the service_id.

#include <cstdint>
#include <vector>

#include "sections/Descriptor.h"
#include "sections/OwnedList.h"
#include "sections/Section.h"

class CEitEvent : public CDescriptorList {
public:
    // From byte 0 of the entry; the reader ends where the section's event loop ends.
    explicit CEitEvent(CByteReader entry);
    ~CEitEvent() override;

    uint16_t GetEventId() const { return event_id; }
    // start_time as received: the MJD and the BCD hhmmss parts.
    uint16_t GetStartTimeMjd() const { return start_time_mjd; }
    uint32_t GetStartTimeBcd() const { return start_time_bcd; }
    // BCD hhmmss.
    uint32_t GetDuration() const { return duration; }
    uint8_t GetRunningStatus() const { return running_status; }
    uint8_t GetFreeCaMode() const { return free_CA_mode; }
    uint16_t GetDescriptorsLoopLength() const { return descriptors_loop_length; }

private:
    uint32_t event_id : 16;
    uint32_t start_time_mjd : 16;
    uint32_t start_time_bcd : 24;
    uint32_t duration : 24;
    uint32_t running_status : 3;
    uint32_t free_CA_mode : 1;
    uint32_t descriptors_loop_length : 12;
};

class CEitSection : public CCrcSection {
public:
    explicit CEitSection(const uint8_t* pSection);
    ~CEitSection() override;

    uint16_t GetTransportStreamId() const { return transport_stream_id; }
    uint16_t GetOriginalNetworkId() const { return original_network_id; }
    uint8_t GetSegmentLastSectionNumber() const { return segment_last_section_number; }
    uint8_t GetLastTableId() const { return last_table_id; }
    const CPooledVector<CEitEvent*>& GetEvents() const { return m_events.Items(); }

private:
    uint16_t transport_stream_id;
    uint16_t original_network_id;
    uint8_t segment_last_section_number;
    uint8_t last_table_id;
    COwnedList<CEitEvent> m_events;
};

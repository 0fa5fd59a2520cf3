#pragma once
// ATSC event information section, table_id 0xCB: the events of one virtual channel for
// one three-hour slot. The table_id_extension is the channel's source_id. Times are GPS
// seconds since 1980-01-06 00:00:00 UTC, stored as received.

#include <cstdint>
#include <memory>
#include <vector>

#include "atsc/MultipleString.h"
#include "sections/Descriptor.h"
#include "sections/OwnedList.h"
#include "sections/Section.h"

class CAtscEitEvent : public CDescriptorList {
public:
    // The reader holds the whole event: 12 + title_length + descriptors_length bytes.
    explicit CAtscEitEvent(CByteReader event);
    ~CAtscEitEvent() override;

    uint16_t GetEventId() const { return event_id; }
    uint32_t GetStartTime() const { return start_time; }
    uint8_t GetEtmLocation() const { return ETM_location; }
    uint32_t GetLengthInSeconds() const { return length_in_seconds; }
    uint8_t GetTitleLength() const { return title_length; }
    // Null when title_length is 0. The structure is read within title_length bytes.
    const CMultipleString* GetTitleText() const { return title_text.get(); }
    uint16_t GetDescriptorsLength() const { return descriptors_length; }

private:
    uint16_t event_id : 14;
    uint32_t start_time;
    uint32_t ETM_location : 2;
    uint32_t length_in_seconds : 20;
    uint32_t title_length : 8;
    std::unique_ptr<CMultipleString> title_text;
    uint16_t descriptors_length : 12;
};

// num_events_in_section is trusted only while the events fit before the CRC_32: an
// event that runs past it is not read, and the events before it are kept.
class CAtscEitSection : public CCrcSection {
public:
    explicit CAtscEitSection(const uint8_t* pSection);
    ~CAtscEitSection() override;

    uint8_t GetProtocolVersion() const { return protocol_version; }
    uint8_t GetNumEventsInSection() const { return num_events_in_section; }
    const CPooledVector<CAtscEitEvent*>& GetEvents() const { return m_events.Items(); }

private:
    uint8_t protocol_version;
    uint8_t num_events_in_section;
    COwnedList<CAtscEitEvent> m_events;
};

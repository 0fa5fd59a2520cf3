#pragma once
// Selection information section, table_id 0x7F, found in partial transport streams.

#include <cstdint>
#include <vector>

#include "sections/Descriptor.h"
#include "sections/OwnedList.h"
#include "sections/Section.h"

class CSitService : public CDescriptorList {
public:
    // From byte 0 of the entry; the reader ends where the section's service loop ends.
    explicit CSitService(CByteReader entry);
    ~CSitService() override;

    uint16_t GetServiceId() const { return service_id; }
    uint8_t GetRunningStatus() const { return running_status; }
    uint16_t GetServiceLoopLength() const { return service_loop_length; }

private:
    uint32_t service_id : 16;
    uint32_t running_status : 3;
    uint32_t service_loop_length : 12;
};

// The descriptor list base holds the transmission info descriptors. Bytes 3 and 4 are
// reserved in this table; they are still read as the table_id_extension.
class CSitSection : public CCrcSection, public CDescriptorList {
public:
    explicit CSitSection(const uint8_t* pSection);
    ~CSitSection() override;

    uint16_t GetTransmissionInfoLoopLength() const { return transmission_info_loop_length; }
    const CPooledVector<CSitService*>& GetServices() const { return m_services.Items(); }

private:
    uint16_t transmission_info_loop_length;
    COwnedList<CSitService> m_services;
};

#pragma once
// Time offset section, table_id 0x73: UTC_time and a descriptor loop, ending in CRC_32.

#include <cstdint>

#include "sections/Descriptor.h"
#include "sections/Section.h"

// The descriptor list base holds the loop (in practice local time offset descriptors).
class CTotSection : public CShortCrcSection, public CDescriptorList {
public:
    explicit CTotSection(const uint8_t* pSection);
    ~CTotSection() override;

    // UTC_time as received: the MJD and the BCD hhmmss parts.
    uint16_t GetUtcTimeMjd() const { return UTC_time_mjd; }
    uint32_t GetUtcTimeBcd() const { return UTC_time_bcd; }
    uint16_t GetDescriptorsLoopLength() const { return descriptors_loop_length; }

private:
    uint16_t UTC_time_mjd;
    uint32_t UTC_time_bcd : 24;
    uint16_t descriptors_loop_length;
};

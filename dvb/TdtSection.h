#pragma once
// Time and date section, table_id 0x70: UTC_time only, no CRC_32.

#include <cstdint>

#include "sections/Section.h"

class CTdtSection : public CSection {
public:
    explicit CTdtSection(const uint8_t* pSection);
    ~CTdtSection() override;

    // UTC_time as received: the MJD and the BCD hhmmss parts.
    uint16_t GetUtcTimeMjd() const { return UTC_time_mjd; }
    uint32_t GetUtcTimeBcd() const { return UTC_time_bcd; }

private:
    uint16_t UTC_time_mjd;
    uint32_t UTC_time_bcd : 24;
};

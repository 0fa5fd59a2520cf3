#pragma once
// ATSC system time table section, table_id 0xCD: the GPS time of the stream, the leap
// seconds between GPS time and UTC, and the daylight saving state. system_time counts
// GPS seconds since 1980-01-06 00:00:00 UTC; UTC is system_time - GPS_UTC_offset.

#include <cstdint>
#include <memory>

#include "sections/Descriptor.h"
#include "sections/Section.h"

class CDaylightSaving : public CPooled {
public:
    // From the first of the two daylight_saving bytes.
    explicit CDaylightSaving(CByteReader field);
    virtual ~CDaylightSaving();
    CDaylightSaving(const CDaylightSaving&) = delete;
    CDaylightSaving& operator=(const CDaylightSaving&) = delete;

    uint8_t GetDsStatus() const { return DS_status; }
    uint8_t GetDsDayOfMonth() const { return DS_day_of_month; }
    uint8_t GetDsHour() const { return DS_hour; }

private:
    uint32_t DS_status : 1;
    uint32_t DS_day_of_month : 5;
    uint32_t DS_hour : 8;
};

// 1980-01-06 00:00:00 UTC, the GPS epoch, in seconds since 1970-01-01 00:00:00 UTC.
inline constexpr int64_t kGpsEpoch = 315964800;

// The UTC instant of an ATSC time in GPS seconds with the STT's GPS_UTC_offset, in
// seconds since 1970-01-01 00:00:00 UTC.
constexpr int64_t GpsToUtcSeconds(uint32_t gpsSeconds, uint8_t gpsUtcOffset) {
    return kGpsEpoch + static_cast<int64_t>(gpsSeconds) - gpsUtcOffset;
}

// The descriptor list base holds the descriptors from byte 16 up to the CRC_32.
class CSttSection : public CCrcSection, public CDescriptorList {
public:
    explicit CSttSection(const uint8_t* pSection);
    ~CSttSection() override;

    uint8_t GetProtocolVersion() const { return protocol_version; }
    uint32_t GetSystemTime() const { return system_time; }
    uint8_t GetGpsUtcOffset() const { return GPS_UTC_offset; }
    // system_time as UTC seconds since 1970-01-01 00:00:00.
    int64_t GetUtcSeconds() const { return GpsToUtcSeconds(system_time, GPS_UTC_offset); }
    // Always present.
    const CDaylightSaving* GetDaylightSaving() const { return m_daylightSaving.get(); }

private:
    uint8_t protocol_version;
    uint32_t system_time;
    uint8_t GPS_UTC_offset;
    std::unique_ptr<CDaylightSaving> m_daylightSaving;
};

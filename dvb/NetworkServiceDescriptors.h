#pragma once
// The DVB network and service descriptors: service list 0x41, country availability 0x49,
// linkage 0x4A, NVOD reference 0x4B, time-shifted service 0x4C, CA identifier 0x53,
// local time offset 0x58, private data specifier 0x5F, service move 0x60 and the logical
// channel descriptor 0x83, which both the DVB and the ATSC context map.
//
// A field that the descriptor's bytes do not hold whole reads as 0. A loop keeps the
// entries, codes and values that the descriptor holds whole, in descriptor order; one cut
// by the end of the descriptor is dropped.

#include <cstdint>
#include <string>
#include <vector>

#include "dvb/DvbTime.h"
#include "sections/Descriptor.h"

class CServiceListEntry {
public:
    // From byte 0 of a whole 3-byte entry.
    explicit CServiceListEntry(CByteReader entry);

    uint16_t GetServiceId() const { return service_id; }
    uint8_t GetServiceType() const { return service_type; }

private:
    uint32_t service_id : 16;
    uint32_t service_type : 8;
};

// 0x41
class CServiceListDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x41;
    explicit CServiceListDescriptor(CByteReader descriptor);
    ~CServiceListDescriptor() override;

    const std::vector<CServiceListEntry>& GetEntries() const { return m_entries; }

private:
    std::vector<CServiceListEntry> m_entries;
};

class CLogicalChannelEntry {
public:
    // From byte 0 of a whole 4-byte entry.
    explicit CLogicalChannelEntry(CByteReader entry);

    uint16_t GetServiceId() const { return service_id; }
    uint8_t GetVisibleServiceFlag() const { return visible_service_flag; }
    uint16_t GetLogicalChannelNumber() const { return logical_channel_number; }

private:
    uint32_t service_id : 16;
    uint32_t visible_service_flag : 1;
    uint32_t logical_channel_number : 10;
};

// 0x83, in the DVB and the ATSC context.
class CLogicalChannelDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x83;
    explicit CLogicalChannelDescriptor(CByteReader descriptor);
    ~CLogicalChannelDescriptor() override;

    const std::vector<CLogicalChannelEntry>& GetEntries() const { return m_entries; }

private:
    std::vector<CLogicalChannelEntry> m_entries;
};

// 0x4A
class CLinkageDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x4A;
    explicit CLinkageDescriptor(CByteReader descriptor);
    ~CLinkageDescriptor() override;

    uint16_t GetTransportStreamId() const { return transport_stream_id; }
    uint16_t GetOriginalNetworkId() const { return original_network_id; }
    uint16_t GetServiceId() const { return service_id; }
    uint8_t GetLinkageType() const { return linkage_type; }
    // The mobile hand-over fields, read for linkage_type 0x08 only; 0 otherwise.
    uint8_t GetHandOverType() const { return hand_over_type; }
    uint8_t GetOriginType() const { return origin_type; }
    // Present when hand_over_type is 1, 2 or 3.
    uint16_t GetNetworkId() const { return network_id; }
    // Present when origin_type is 0.
    uint16_t GetInitialServiceId() const { return initial_service_id; }
    // Every byte after the fields of the linkage type up to the end of the descriptor.
    const std::vector<uint8_t>& GetPrivateDataBytes() const { return m_privateDataBytes; }

private:
    uint16_t transport_stream_id = 0;
    uint16_t original_network_id = 0;
    uint16_t service_id = 0;
    uint8_t linkage_type = 0;
    uint8_t hand_over_type : 4;
    uint8_t origin_type : 1;
    uint16_t network_id = 0;
    uint16_t initial_service_id = 0;
    std::vector<uint8_t> m_privateDataBytes;
};

class CNvodReferenceEntry {
public:
    // From byte 0 of a whole 6-byte entry.
    explicit CNvodReferenceEntry(CByteReader entry);

    uint16_t GetTransportStreamId() const { return transport_stream_id; }
    uint16_t GetOriginalNetworkId() const { return original_network_id; }
    uint16_t GetServiceId() const { return service_id; }

private:
    uint16_t transport_stream_id;
    uint16_t original_network_id;
    uint16_t service_id;
};

// 0x4B
class CNvodReferenceDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x4B;
    explicit CNvodReferenceDescriptor(CByteReader descriptor);
    ~CNvodReferenceDescriptor() override;

    const std::vector<CNvodReferenceEntry>& GetEntries() const { return m_entries; }

private:
    std::vector<CNvodReferenceEntry> m_entries;
};

// 0x4C
class CTimeShiftedServiceDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x4C;
    explicit CTimeShiftedServiceDescriptor(CByteReader descriptor);
    ~CTimeShiftedServiceDescriptor() override;

    uint16_t GetReferenceServiceId() const { return reference_service_id; }

private:
    uint16_t reference_service_id;
};

// 0x49
class CCountryAvailabilityDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x49;
    explicit CCountryAvailabilityDescriptor(CByteReader descriptor);
    ~CCountryAvailabilityDescriptor() override;

    uint8_t GetCountryAvailabilityFlag() const { return country_availability_flag; }
    // Three characters each, copied as they stand.
    const CPooledVector<std::string>& GetCountryCodes() const { return m_countryCodes; }

private:
    uint8_t country_availability_flag : 1;
    CPooledVector<std::string> m_countryCodes;
};

// 0x53
class CCaIdentifierDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x53;
    explicit CCaIdentifierDescriptor(CByteReader descriptor);
    ~CCaIdentifierDescriptor() override;

    const std::vector<uint16_t>& GetCaSystemIds() const { return m_caSystemIds; }

private:
    std::vector<uint16_t> m_caSystemIds;
};

// 0x5F
class CPrivateDataSpecifierDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x5F;
    explicit CPrivateDataSpecifierDescriptor(CByteReader descriptor);
    ~CPrivateDataSpecifierDescriptor() override;

    uint32_t GetPrivateDataSpecifier() const { return private_data_specifier; }

private:
    uint32_t private_data_specifier;
};

// 0x60
class CServiceMoveDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x60;
    explicit CServiceMoveDescriptor(CByteReader descriptor);
    ~CServiceMoveDescriptor() override;

    uint16_t GetNewOriginalNetworkId() const { return new_original_network_id; }
    uint16_t GetNewTransportStreamId() const { return new_transport_stream_id; }
    uint16_t GetNewServiceId() const { return new_service_id; }

private:
    uint16_t new_original_network_id;
    uint16_t new_transport_stream_id;
    uint16_t new_service_id;
};

// One region of a local time offset descriptor, a plain record.
class CLocalTimeOffsetEntry {
public:
    // From byte 0 of a whole 13-byte entry.
    explicit CLocalTimeOffsetEntry(CByteReader entry);

    // The three characters of the code, zero-terminated, as they stand in the stream.
    const char* GetCountryCode() const { return country_code.c_str(); }
    uint8_t GetCountryRegionId() const { return country_region_id; }
    uint8_t GetLocalTimeOffsetPolarity() const { return local_time_offset_polarity; }
    // BCD hhmm as received.
    uint16_t GetLocalTimeOffset() const { return local_time_offset; }
    uint16_t GetTimeOfChangeMjd() const { return time_of_change_mjd; }
    // BCD hhmmss as received.
    uint32_t GetTimeOfChangeBcd() const { return time_of_change_bcd; }
    // The time of change as a date and time, built from the two raw fields.
    CMjdUtcTime GetTimeOfChange() const { return CMjdUtcTime(time_of_change_mjd, time_of_change_bcd); }
    // BCD hhmm as received.
    uint16_t GetNextTimeOffset() const { return next_time_offset; }

private:
    std::string country_code;
    uint8_t country_region_id : 6;
    uint8_t local_time_offset_polarity : 1;
    uint16_t local_time_offset;
    uint16_t time_of_change_mjd;
    uint32_t time_of_change_bcd : 24;
    uint16_t next_time_offset;
};

// 0x58
class CLocalTimeOffsetDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x58;
    explicit CLocalTimeOffsetDescriptor(CByteReader descriptor);
    ~CLocalTimeOffsetDescriptor() override;

    const std::vector<CLocalTimeOffsetEntry>& GetEntries() const { return m_entries; }

private:
    std::vector<CLocalTimeOffsetEntry> m_entries;
};

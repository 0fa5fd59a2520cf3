#pragma once
// The other DVB descriptors: programme delivery control, buffer and partial-stream
// descriptors, stuffing, announcement support, mosaic and telephone, and the tags whose
// class keeps nothing but tag and length.
//
// Fields that the descriptor's bytes do not hold whole read as 0. A loop keeps the
// entries that fit whole in the descriptor and drops a partial last one; a byte run or
// string is kept only when all of it is there, and is empty otherwise.

#include <cstdint>
#include <string>
#include <vector>

#include "sections/Descriptor.h"
#include "sections/OwnedList.h"

// 0x42
class CStuffingDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x42;
    explicit CStuffingDescriptor(CByteReader descriptor);
    ~CStuffingDescriptor() override;

    // All descriptor_length bytes of the payload.
    const std::vector<uint8_t>& GetStuffingBytes() const { return m_stuffingBytes; }

private:
    std::vector<uint8_t> m_stuffingBytes;
};

// 0x69
class CPdcDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x69;
    explicit CPdcDescriptor(CByteReader descriptor);
    ~CPdcDescriptor() override;

    // Day (5 bits), month (4), hour (5) and minute (6), from the top down.
    uint32_t GetProgrammeIdentificationLabel() const { return programme_identification_label; }

private:
    uint32_t programme_identification_label : 20;
};

// 0x61
class CShortSmoothingBufferDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x61;
    explicit CShortSmoothingBufferDescriptor(CByteReader descriptor);
    ~CShortSmoothingBufferDescriptor() override;

    uint8_t GetSbSize() const { return sb_size; }
    uint8_t GetSbLeakRate() const { return sb_leak_rate; }

private:
    uint8_t sb_size : 2;
    uint8_t sb_leak_rate : 6;
};

// 0x63
class CPartialTransportStreamDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x63;
    explicit CPartialTransportStreamDescriptor(CByteReader descriptor);
    ~CPartialTransportStreamDescriptor() override;

    uint32_t GetPeakRate() const { return peak_rate; }
    uint32_t GetMinimumOverallSmoothingRate() const { return minimum_overall_smoothing_rate; }
    uint16_t GetMaximumOverallSmoothingBuffer() const { return maximum_overall_smoothing_buffer; }

private:
    uint32_t peak_rate : 22;
    uint32_t minimum_overall_smoothing_rate : 22;
    uint32_t maximum_overall_smoothing_buffer : 14;
};

class CAnnouncementEntry {
public:
    explicit CAnnouncementEntry(CByteReader entry);

    uint8_t GetAnnouncementType() const { return announcement_type; }
    uint8_t GetReferenceType() const { return reference_type; }
    // Present for reference_type 1, 2 and 3 only; 0 otherwise.
    uint16_t GetOriginalNetworkId() const { return original_network_id; }
    uint16_t GetTransportStreamId() const { return transport_stream_id; }
    uint16_t GetServiceId() const { return service_id; }
    uint8_t GetComponentTag() const { return component_tag; }

    // The entry's size from its first byte: 8 with the service reference, 1 without.
    static size_t SizeFor(uint8_t firstByte);

private:
    uint8_t announcement_type : 4;
    uint8_t reference_type : 3;
    uint16_t original_network_id = 0;
    uint16_t transport_stream_id = 0;
    uint16_t service_id = 0;
    uint8_t component_tag = 0;
};

// 0x6E
class CAnnouncementSupportDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x6E;
    explicit CAnnouncementSupportDescriptor(CByteReader descriptor);
    ~CAnnouncementSupportDescriptor() override;

    uint16_t GetAnnouncementSupportIndicator() const { return announcement_support_indicator; }
    const std::vector<CAnnouncementEntry>& GetEntries() const { return m_entries; }

private:
    uint16_t announcement_support_indicator;
    std::vector<CAnnouncementEntry> m_entries;
};

// One logical cell of a mosaic descriptor.
class CLogicalCell : public CPooled {
public:
    explicit CLogicalCell(CByteReader cell);
    virtual ~CLogicalCell();
    CLogicalCell(const CLogicalCell&) = delete;
    CLogicalCell& operator=(const CLogicalCell&) = delete;

    uint8_t GetLogicalCellId() const { return logical_cell_id; }
    uint8_t GetLogicalCellPresentationInfo() const { return logical_cell_presentation_info; }
    uint8_t GetElementaryCellFieldLength() const { return elementary_cell_field_length; }
    // One elementary_cell_id per byte of the elementary cell field.
    const std::vector<uint8_t>& GetElementaryCellIds() const { return m_elementaryCellIds; }
    uint8_t GetCellLinkageInfo() const { return cell_linkage_info; }
    // bouquet_id for cell_linkage_info 1; the service for 2, 3 and 4, and the event for
    // 4. Fields that the linkage does not carry read as 0.
    uint16_t GetBouquetId() const { return bouquet_id; }
    uint16_t GetOriginalNetworkId() const { return original_network_id; }
    uint16_t GetTransportStreamId() const { return transport_stream_id; }
    uint16_t GetServiceId() const { return service_id; }
    uint16_t GetEventId() const { return event_id; }

    // The cell's size from the bytes at the reader's position, or 0 when its fixed part
    // or its elementary cells run past the reader's end.
    static size_t SizeAt(const CByteReader& at);

private:
    uint32_t logical_cell_id : 6;
    uint32_t logical_cell_presentation_info : 3;
    uint32_t elementary_cell_field_length : 8;
    uint32_t cell_linkage_info : 8;
    std::vector<uint8_t> m_elementaryCellIds;
    uint16_t bouquet_id = 0;
    uint16_t original_network_id = 0;
    uint16_t transport_stream_id = 0;
    uint16_t service_id = 0;
    uint16_t event_id = 0;
};

// 0x51
class CMosaicDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x51;
    explicit CMosaicDescriptor(CByteReader descriptor);
    ~CMosaicDescriptor() override;

    uint8_t GetMosaicEntryPoint() const { return mosaic_entry_point; }
    uint8_t GetNumberOfHorizontalElementaryCells() const { return number_of_horizontal_elementary_cells; }
    uint8_t GetNumberOfVerticalElementaryCells() const { return number_of_vertical_elementary_cells; }
    const CPooledVector<CLogicalCell*>& GetLogicalCells() const { return m_logicalCells.Items(); }

private:
    uint32_t mosaic_entry_point : 1;
    uint32_t number_of_horizontal_elementary_cells : 3;
    uint32_t number_of_vertical_elementary_cells : 3;
    COwnedList<CLogicalCell> m_logicalCells;
};

// 0x57
class CTelephoneDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x57;
    explicit CTelephoneDescriptor(CByteReader descriptor);
    ~CTelephoneDescriptor() override;

    uint8_t GetForeignAvailability() const { return foreign_availability; }
    uint8_t GetConnectionType() const { return connection_type; }
    uint8_t GetCountryPrefixLength() const { return country_prefix_length; }
    uint8_t GetInternationalAreaCodeLength() const { return international_area_code_length; }
    uint8_t GetOperatorCodeLength() const { return operator_code_length; }
    uint8_t GetNationalAreaCodeLength() const { return national_area_code_length; }
    uint8_t GetCoreNumberLength() const { return core_number_length; }
    // The five strings as they stand, one after the other from byte 5. A string that
    // runs past the descriptor is empty, and so is every non-empty one after it.
    const std::string& GetCountryPrefix() const { return country_prefix; }
    const std::string& GetInternationalAreaCode() const { return international_area_code; }
    const std::string& GetOperatorCode() const { return operator_code; }
    const std::string& GetNationalAreaCode() const { return national_area_code; }
    const std::string& GetCoreNumber() const { return core_number; }

private:
    uint32_t foreign_availability : 1;
    uint32_t connection_type : 5;
    uint32_t country_prefix_length : 2;
    uint32_t international_area_code_length : 3;
    uint32_t operator_code_length : 2;
    uint32_t national_area_code_length : 3;
    uint32_t core_number_length : 4;
    std::string country_prefix;
    std::string international_area_code;
    std::string operator_code;
    std::string national_area_code;
    std::string core_number;
};

// The descriptors whose payload is not decoded: they keep tag and length only.

// 0x67
class CTransportStreamDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x67;
    using CDescriptor::CDescriptor;
    ~CTransportStreamDescriptor() override;
};

// 0x68
class CDsngDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x68;
    using CDescriptor::CDescriptor;
    ~CDsngDescriptor() override;
};

// 0x70
class CAdaptationFieldDataDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x70;
    using CDescriptor::CDescriptor;
    ~CAdaptationFieldDataDescriptor() override;
};

// 0x72
class CServiceAvailabilityDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x72;
    using CDescriptor::CDescriptor;
    ~CServiceAvailabilityDescriptor() override;
};

// 0x73
class CDefaultAuthorityDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x73;
    using CDescriptor::CDescriptor;
    ~CDefaultAuthorityDescriptor() override;
};

// 0x74
class CRelatedContentDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x74;
    using CDescriptor::CDescriptor;
    ~CRelatedContentDescriptor() override;
};

// 0x75
class CTvaIdDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x75;
    using CDescriptor::CDescriptor;
    ~CTvaIdDescriptor() override;
};

// 0x76
class CContentIdentifierDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x76;
    using CDescriptor::CDescriptor;
    ~CContentIdentifierDescriptor() override;
};

// 0x77
class CTimeSliceFecIdentifierDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x77;
    using CDescriptor::CDescriptor;
    ~CTimeSliceFecIdentifierDescriptor() override;
};

// 0x78
class CEcmRepetitionRateDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x78;
    using CDescriptor::CDescriptor;
    ~CEcmRepetitionRateDescriptor() override;
};

#pragma once
// The ATSC descriptors of the ATSC context: tags 0x80, 0x86, 0x87, 0xA0 to 0xA3 and
// 0xA8 to 0xAA. The AC-3 audio descriptor, 0x81, is in atsc/Ac3AudioDescriptor.h.
//
// A descriptor shorter than its fixed fields keeps its tag and length; every field that
// its bytes do not hold reads as 0. Counted loops keep the entries that fit whole inside
// the descriptor, in order, and stop at the first that does not; the count keeps the
// value that was sent. A text is bounded by the length field in front of it and by the
// descriptor; it is null when that length is 0.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sections/Descriptor.h"
#include "sections/OwnedList.h"

class CMultipleString;

// 0x80
class CAtscStuffingDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x80;
    using CDescriptor::CDescriptor;
    ~CAtscStuffingDescriptor() override;
};

// One caption service, 6 bytes.
class CCaptionService : public CPooled {
public:
    explicit CCaptionService(CByteReader entry);
    virtual ~CCaptionService();
    CCaptionService(const CCaptionService&) = delete;
    CCaptionService& operator=(const CCaptionService&) = delete;

    // The three characters of the code, zero-terminated, as they stand in the stream.
    const char* GetLanguageCode() const { return ISO_639_language_code.c_str(); }
    uint8_t GetDigitalCc() const { return digital_cc; }
    // Set only for a line-21 service (digital_cc 0); 0 otherwise.
    uint8_t GetLine21Field() const { return line21_field; }
    // Set only for a digital service (digital_cc 1); 0 otherwise.
    uint8_t GetCaptionServiceNumber() const { return caption_service_number; }
    uint8_t GetEasyReader() const { return easy_reader; }
    uint8_t GetWideAspectRatio() const { return wide_aspect_ratio; }

private:
    std::string ISO_639_language_code;
    uint32_t digital_cc : 1;
    uint32_t line21_field : 1;
    uint32_t caption_service_number : 6;
    uint32_t easy_reader : 1;
    uint32_t wide_aspect_ratio : 1;
};

// 0x86
class CCaptionServiceDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x86;
    explicit CCaptionServiceDescriptor(CByteReader descriptor);
    ~CCaptionServiceDescriptor() override;

    uint8_t GetNumberOfServices() const { return number_of_services; }
    const CPooledVector<CCaptionService*>& GetServices() const { return m_services.Items(); }

private:
    uint32_t number_of_services : 5;
    COwnedList<CCaptionService> m_services;
};

// One rated dimension of a rating region, 2 bytes. Both numbers index the dimensions and
// values of the rating region table of the same region.
class CRatedDimension : public CPooled {
public:
    explicit CRatedDimension(CByteReader entry);
    virtual ~CRatedDimension();
    CRatedDimension(const CRatedDimension&) = delete;
    CRatedDimension& operator=(const CRatedDimension&) = delete;

    uint8_t GetRatingDimensionJ() const { return rating_dimension_j; }
    uint8_t GetRatingValue() const { return rating_value; }

private:
    uint32_t rating_dimension_j : 8;
    uint32_t rating_value : 4;
};

// One rating region of a content advisory: 3 + 2 x rated_dimensions +
// rating_description_length bytes.
class CRatingRegion : public CPooled {
public:
    // The reader holds the entry's bytes and ends where the entry ends.
    explicit CRatingRegion(CByteReader entry);
    virtual ~CRatingRegion();
    CRatingRegion(const CRatingRegion&) = delete;
    CRatingRegion& operator=(const CRatingRegion&) = delete;

    // The bytes that the entry at the reader's position claims, from its own counts.
    static size_t ClaimedLength(const CByteReader& entry);

    uint8_t GetRatingRegion() const { return rating_region; }
    uint8_t GetRatedDimensions() const { return rated_dimensions; }
    const CPooledVector<CRatedDimension*>& GetDimensions() const { return m_dimensions.Items(); }
    uint8_t GetRatingDescriptionLength() const { return rating_description_length; }
    // Null when rating_description_length is 0.
    const CMultipleString* GetRatingDescriptionText() const { return rating_description_text.get(); }
    uint16_t GetLength() const { return length; }

private:
    uint8_t rating_region;
    uint8_t rated_dimensions;
    COwnedList<CRatedDimension> m_dimensions;
    uint8_t rating_description_length;
    std::unique_ptr<CMultipleString> rating_description_text;
    uint16_t length;
};

// 0x87
class CContentAdvisoryDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x87;
    explicit CContentAdvisoryDescriptor(CByteReader descriptor);
    ~CContentAdvisoryDescriptor() override;

    uint8_t GetRatingRegionCount() const { return rating_region_count; }
    // The regions that fit whole inside the descriptor; a region whose dimensions or
    // description run past it is not read, nor any after it.
    const CPooledVector<CRatingRegion*>& GetRatingRegions() const { return m_ratingRegions.Items(); }

private:
    uint32_t rating_region_count : 6;
    COwnedList<CRatingRegion> m_ratingRegions;
};

// 0xA0
class CExtendedChannelNameDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0xA0;
    explicit CExtendedChannelNameDescriptor(CByteReader descriptor);
    ~CExtendedChannelNameDescriptor() override;

    // Null when descriptor_length is 0.
    const CMultipleString* GetLongChannelNameText() const { return long_channel_name_text.get(); }

private:
    std::unique_ptr<CMultipleString> long_channel_name_text;
};

// One elementary stream of a service location, 6 bytes.
class CServiceLocationElement : public CPooled {
public:
    explicit CServiceLocationElement(CByteReader entry);
    virtual ~CServiceLocationElement();
    CServiceLocationElement(const CServiceLocationElement&) = delete;
    CServiceLocationElement& operator=(const CServiceLocationElement&) = delete;

    uint8_t GetStreamType() const { return stream_type; }
    uint16_t GetElementaryPid() const { return elementary_PID; }
    // The three characters as they stand in the stream (zero bytes included).
    std::string GetLanguageCode() const { return ISO_639_language_code; }

private:
    uint32_t stream_type : 8;
    uint32_t elementary_PID : 13;
    std::string ISO_639_language_code;
};

// 0xA1
class CServiceLocationDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0xA1;
    explicit CServiceLocationDescriptor(CByteReader descriptor);
    ~CServiceLocationDescriptor() override;

    uint16_t GetPcrPid() const { return PCR_PID; }
    uint8_t GetNumberElements() const { return number_elements; }
    const CPooledVector<CServiceLocationElement*>& GetElements() const { return m_elements.Items(); }

private:
    uint32_t PCR_PID : 13;
    uint32_t number_elements : 8;
    COwnedList<CServiceLocationElement> m_elements;
};

// One time-shifted copy of a service, 5 bytes.
class CTimeShiftedService : public CPooled {
public:
    explicit CTimeShiftedService(CByteReader entry);
    virtual ~CTimeShiftedService();
    CTimeShiftedService(const CTimeShiftedService&) = delete;
    CTimeShiftedService& operator=(const CTimeShiftedService&) = delete;

    // In minutes.
    uint16_t GetTimeShift() const { return time_shift; }
    uint16_t GetMajorChannelNumber() const { return major_channel_number; }
    uint16_t GetMinorChannelNumber() const { return minor_channel_number; }

private:
    uint32_t time_shift : 10;
    uint32_t major_channel_number : 10;
    uint32_t minor_channel_number : 10;
};

// 0xA2
class CAtscTimeShiftedServiceDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0xA2;
    explicit CAtscTimeShiftedServiceDescriptor(CByteReader descriptor);
    ~CAtscTimeShiftedServiceDescriptor() override;

    uint8_t GetNumberOfServices() const { return number_of_services; }
    const CPooledVector<CTimeShiftedService*>& GetServices() const { return m_services.Items(); }

private:
    uint32_t number_of_services : 5;
    COwnedList<CTimeShiftedService> m_services;
};

// 0xA3
class CComponentNameDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0xA3;
    explicit CComponentNameDescriptor(CByteReader descriptor);
    ~CComponentNameDescriptor() override;

    // Null when descriptor_length is 0.
    const CMultipleString* GetComponentNameString() const { return component_name_string.get(); }

private:
    std::unique_ptr<CMultipleString> component_name_string;
};

// 0xA8
class CDccDepartingRequestDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0xA8;
    explicit CDccDepartingRequestDescriptor(CByteReader descriptor);
    ~CDccDepartingRequestDescriptor() override;

    uint8_t GetDccDepartingRequestType() const { return dcc_departing_request_type; }
    uint8_t GetDccDepartingRequestTextLength() const { return dcc_departing_request_text_length; }
    // Null when the text length is 0.
    const CMultipleString* GetDccDepartingRequestText() const { return dcc_departing_request_text.get(); }

private:
    uint8_t dcc_departing_request_type;
    uint8_t dcc_departing_request_text_length;
    std::unique_ptr<CMultipleString> dcc_departing_request_text;
};

// 0xA9
class CDccArrivingRequestDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0xA9;
    explicit CDccArrivingRequestDescriptor(CByteReader descriptor);
    ~CDccArrivingRequestDescriptor() override;

    uint8_t GetDccArrivingRequestType() const { return dcc_arriving_request_type; }
    uint8_t GetDccArrivingRequestTextLength() const { return dcc_arriving_request_text_length; }
    // Null when the text length is 0.
    const CMultipleString* GetDccArrivingRequestText() const { return dcc_arriving_request_text.get(); }

private:
    uint8_t dcc_arriving_request_type;
    uint8_t dcc_arriving_request_text_length;
    std::unique_ptr<CMultipleString> dcc_arriving_request_text;
};

// 0xAA
class CRedistributionControlDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0xAA;
    explicit CRedistributionControlDescriptor(CByteReader descriptor);
    ~CRedistributionControlDescriptor() override;

    const std::vector<uint8_t>& GetRcInformation() const { return rc_information; }

private:
    std::vector<uint8_t> rc_information;
};

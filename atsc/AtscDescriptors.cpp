/*
 * Decodes ATSC descriptor payloads into fields, with the work done in the constructors. A
 * descriptor takes a reader over its payload and reads the fields in the order of the bytes; the
 * reads move the reader on, so the statements cannot change places. Repeated entries go through
 * ReadCountedEntries, with a fixed entry size or, for rating regions, a function that works the
 * size out. Texts go through TakeMultipleString.
 */
#include "atsc/AtscDescriptors.h"

#include "atsc/MultipleString.h"
#include "sections/EntryLoop.h"
#include "sections/PackedWord.h"

namespace {
// The entry sizes are the step from one entry to the next, so they count reserved bytes too: a
// caption service reads 5 of its 6 bytes.
constexpr size_t kCaptionServiceSize = 6;
constexpr size_t kServiceLocationElementSize = 6;
constexpr size_t kTimeShiftedServiceSize = 5;
constexpr size_t kRatedDimensionSize = 2;
}  // namespace

CAtscStuffingDescriptor::~CAtscStuffingDescriptor() = default;

CCaptionService::CCaptionService(CByteReader entry) {
    ISO_639_language_code = entry.Text(3);
    // digital_cc, a reserved bit, then caption_service_number (digital) or five reserved
    // bits and line21_field (analogue).
    const CPackedWord service = CPackedWord::Read(entry, 1);
    // Bits are counted from the top of the byte. 0xC1 is digital with service number 1; 0x7F is
    // analogue with line21_field 1. The field that does not apply is set to 0.
    digital_cc = service.Field(0, 1);
    line21_field = digital_cc ? 0 : service.Field(7, 1);
    caption_service_number = digital_cc ? service.Field(2, 6) : 0;
    CPackedWord flags = CPackedWord::Read(entry, 1);
    easy_reader = flags.Bits(1);
    wide_aspect_ratio = flags.Bits(1);
}

CCaptionService::~CCaptionService() = default;

CCaptionServiceDescriptor::CCaptionServiceDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    // The top three bits are not part of the count: 0xC2 means 2 services.
    number_of_services = CPackedWord::Read(p, 1).Field(3, 5);
    ReadCountedEntries(p, number_of_services, kCaptionServiceSize, m_services);
}

CCaptionServiceDescriptor::~CCaptionServiceDescriptor() = default;

CRatedDimension::CRatedDimension(CByteReader entry) {
    rating_dimension_j = entry.U8();
    rating_value = CPackedWord::Read(entry, 1).Field(4, 4);
}

CRatedDimension::~CRatedDimension() = default;

// Works out a region's size before it is parsed: 3 single bytes, two for each dimension, and the
// description. With 2 dimensions and a description of 10 bytes, the description length stands at
// offset 6 and the total is 17.
size_t CRatingRegion::ClaimedLength(const CByteReader& entry) {
    const size_t dimensionBytes = kRatedDimensionSize * entry.Peek(1);
    return 3 + dimensionBytes + entry.Peek(2 + dimensionBytes);
}

CRatingRegion::CRatingRegion(CByteReader entry) {
    rating_region = entry.U8();
    rated_dimensions = entry.U8();
    ReadCountedEntries(entry, rated_dimensions, kRatedDimensionSize, m_dimensions);
    rating_description_length = entry.U8();
    rating_description_text = TakeMultipleString(entry, rating_description_length);
    // The same sum as ClaimedLength, from the claimed counts and not from the bytes found. It can
    // reach 3 + 510 + 255 = 768, more than one byte holds.
    length = static_cast<uint16_t>(3 + kRatedDimensionSize * rated_dimensions + rating_description_length);
}

CRatingRegion::~CRatingRegion() = default;

CContentAdvisoryDescriptor::CContentAdvisoryDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    rating_region_count = CPackedWord::Read(p, 1).Field(2, 6);
    // Regions differ in size, so the loop gets ClaimedLength to find where each one ends.
    ReadCountedEntries(p, rating_region_count, m_ratingRegions, &CRatingRegion::ClaimedLength);
}

CContentAdvisoryDescriptor::~CContentAdvisoryDescriptor() = default;

CExtendedChannelNameDescriptor::CExtendedChannelNameDescriptor(CByteReader descriptor)
    : CDescriptor(descriptor) {
    // The name fills the whole payload.
    CByteReader p = Payload(descriptor);
    long_channel_name_text = TakeMultipleString(p, GetLength());
}

CExtendedChannelNameDescriptor::~CExtendedChannelNameDescriptor() = default;

CServiceLocationElement::CServiceLocationElement(CByteReader entry) {
    stream_type = entry.U8();
    // Drops the three bits above the 13-bit PID: 0xE031 gives 0x31.
    elementary_PID = CPackedWord::Read(entry, 2).Field(3, 13);
    ISO_639_language_code = entry.Text(3);
}

CServiceLocationElement::~CServiceLocationElement() = default;

CServiceLocationDescriptor::CServiceLocationDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    PCR_PID = CPackedWord::Read(p, 2).Field(3, 13);
    number_elements = p.U8();
    ReadCountedEntries(p, number_elements, kServiceLocationElementSize, m_elements);
}

CServiceLocationDescriptor::~CServiceLocationDescriptor() = default;

CTimeShiftedService::CTimeShiftedService(CByteReader entry) {
    // The value is the low 10 of 16 bits: 0xFC3C gives 60.
    time_shift = CPackedWord::Read(entry, 2).Field(6, 10);
    CPackedWord channels = CPackedWord::Read(entry, 3);
    // The three bytes hold 4 skipped bits and two numbers of 10 bits each: 0xF01C02 gives major 7
    // and minor 2.
    channels.Skip(4);
    major_channel_number = channels.Bits(10);
    minor_channel_number = channels.Bits(10);
}

CTimeShiftedService::~CTimeShiftedService() = default;

CAtscTimeShiftedServiceDescriptor::CAtscTimeShiftedServiceDescriptor(CByteReader descriptor)
    : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    number_of_services = CPackedWord::Read(p, 1).Field(3, 5);
    ReadCountedEntries(p, number_of_services, kTimeShiftedServiceSize, m_services);
}

CAtscTimeShiftedServiceDescriptor::~CAtscTimeShiftedServiceDescriptor() = default;

CComponentNameDescriptor::CComponentNameDescriptor(CByteReader descriptor)
    : CDescriptor(descriptor) {
    // The name fills the whole payload.
    CByteReader p = Payload(descriptor);
    component_name_string = TakeMultipleString(p, GetLength());
}

CComponentNameDescriptor::~CComponentNameDescriptor() = default;

CDccDepartingRequestDescriptor::CDccDepartingRequestDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    dcc_departing_request_type = p.U8();
    // Must be read before the text, which it both precedes and measures.
    dcc_departing_request_text_length = p.U8();
    dcc_departing_request_text = TakeMultipleString(p, dcc_departing_request_text_length);
}

CDccDepartingRequestDescriptor::~CDccDepartingRequestDescriptor() = default;

CDccArrivingRequestDescriptor::CDccArrivingRequestDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    dcc_arriving_request_type = p.U8();
    // Laid out as in the departing request: a type byte, the length byte, then a text of that
    // length.
    dcc_arriving_request_text_length = p.U8();
    dcc_arriving_request_text = TakeMultipleString(p, dcc_arriving_request_text_length);
}

CDccArrivingRequestDescriptor::~CDccArrivingRequestDescriptor() = default;

// The payload is kept as raw bytes without being interpreted; an empty payload gives an empty
// vector.
CRedistributionControlDescriptor::CRedistributionControlDescriptor(CByteReader descriptor)
    : CDescriptor(descriptor), rc_information(Payload(descriptor).Rest()) {}

CRedistributionControlDescriptor::~CRedistributionControlDescriptor() = default;

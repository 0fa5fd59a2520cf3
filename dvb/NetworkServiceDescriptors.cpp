/*
 * Parses the payloads of DVB network and service descriptors, which hold numbers, flags and short
 * codes rather than coded texts. Descriptors with fixed fields read them in stream order, and
 * those with loops split the payload into entries of one constant size, which must equal the bytes
 * that the entry constructor reads. Packed bytes go through CPackedWord, whose fields are given as
 * an offset from the top bit and a width. Linkage is the exception in shape: which fields it has
 * depends on values read earlier.
 */
#include "dvb/NetworkServiceDescriptors.h"

#include "sections/EntryLoop.h"
#include "sections/PackedWord.h"

CServiceListEntry::CServiceListEntry(CByteReader entry) {
    service_id = entry.U16();
    service_type = entry.U8();
}

CServiceListDescriptor::CServiceListDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    // Two bytes of service id and one of type: a payload of 8 bytes gives 2 entries, and the last
    // 2 bytes are dropped.
    ReadFixedEntries(Payload(descriptor), 3, m_entries);
}

CServiceListDescriptor::~CServiceListDescriptor() = default;

CLogicalChannelEntry::CLogicalChannelEntry(CByteReader entry) {
    service_id = entry.U16();
    const CPackedWord channel = CPackedWord::Read(entry, 2);
    // The flag is the top bit and the number the low 10 bits; the 5 bits between are ignored.
    // 0xFC65 gives flag 1 and number 0x065, which is 101.
    visible_service_flag = channel.Field(0, 1);
    logical_channel_number = channel.Field(6, 10);
}

CLogicalChannelDescriptor::CLogicalChannelDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    ReadFixedEntries(Payload(descriptor), 4, m_entries);
}

CLogicalChannelDescriptor::~CLogicalChannelDescriptor() = default;

// The two bit-fields are set here because default member initialisers for bit-fields exist only
// from C++20 on. They keep these zeros unless linkage_type is 0x08.
CLinkageDescriptor::CLinkageDescriptor(CByteReader descriptor)
    : CDescriptor(descriptor), hand_over_type(0), origin_type(0) {
    CByteReader p = Payload(descriptor);
    transport_stream_id = p.U16();
    original_network_id = p.U16();
    service_id = p.U16();
    linkage_type = p.U8();
    if (linkage_type == 0x08) {
        const CPackedWord handOver = CPackedWord::Read(p, 1);
        hand_over_type = handOver.Field(0, 4);
        origin_type = handOver.Field(7, 1);
        // Both ids are optional, and each one read moves the start of the private data. A
        // hand-over byte of 0x2E gives type 2 and origin 0, so both are read and private data
        // starts at payload byte 12; 0x31 gives type 3 and origin 1, so only network_id is read
        // and it starts at byte 10.
        if (hand_over_type >= 1 && hand_over_type <= 3) network_id = p.U16();
        if (origin_type == 0) initial_service_id = p.U16();
    }
    // Empty when the fields above already reached, or ran past, the end.
    m_privateDataBytes = p.Rest();
}

CLinkageDescriptor::~CLinkageDescriptor() = default;

CNvodReferenceEntry::CNvodReferenceEntry(CByteReader entry) {
    transport_stream_id = entry.U16();
    original_network_id = entry.U16();
    service_id = entry.U16();
}

CNvodReferenceDescriptor::CNvodReferenceDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    ReadFixedEntries(Payload(descriptor), 6, m_entries);
}

CNvodReferenceDescriptor::~CNvodReferenceDescriptor() = default;

CTimeShiftedServiceDescriptor::CTimeShiftedServiceDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    reference_service_id = p.U16();
}

CTimeShiftedServiceDescriptor::~CTimeShiftedServiceDescriptor() = default;

CCountryAvailabilityDescriptor::CCountryAvailabilityDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    country_availability_flag = CPackedWord::Read(p, 1).Field(0, 1);
    // Counted after the flag byte is consumed: a payload of 8 bytes leaves 7, which makes 2 codes
    // and a spare byte that the loop ignores.
    m_countryCodes.reserve(p.Remaining() / 3);
    while (p.Has(3)) m_countryCodes.push_back(p.Text(3));
}

CCountryAvailabilityDescriptor::~CCountryAvailabilityDescriptor() = default;

CCaIdentifierDescriptor::CCaIdentifierDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    // The same count as the loop will reach: 5 bytes give 2 ids, and the odd byte is dropped.
    m_caSystemIds.reserve(p.Remaining() / 2);
    while (p.Has(2)) m_caSystemIds.push_back(p.U16());
}

CCaIdentifierDescriptor::~CCaIdentifierDescriptor() = default;

CPrivateDataSpecifierDescriptor::CPrivateDataSpecifierDescriptor(CByteReader descriptor)
    : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    // A payload of 3 bytes gives 0, not a partial value.
    private_data_specifier = p.U32();
}

CPrivateDataSpecifierDescriptor::~CPrivateDataSpecifierDescriptor() = default;

CServiceMoveDescriptor::CServiceMoveDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    // The network id comes before the transport stream id here, the reverse of the linkage and
    // NVOD reference layouts.
    new_original_network_id = p.U16();
    new_transport_stream_id = p.U16();
    new_service_id = p.U16();
}

CServiceMoveDescriptor::~CServiceMoveDescriptor() = default;

CLocalTimeOffsetEntry::CLocalTimeOffsetEntry(CByteReader entry) {
    // Read without the length check of ReadDvbCode, as the loop passes whole entries only.
    country_code = entry.Text(3);
    const CPackedWord region = CPackedWord::Read(entry, 1);
    // The top 6 bits are the region and the lowest bit the polarity; the bit between is skipped.
    // 0x0B gives region 2 and polarity 1.
    country_region_id = region.Field(0, 6);
    local_time_offset_polarity = region.Field(7, 1);
    // Kept as BCD, so 0x0130 means 01:30 and is not a count of minutes. The sign is held apart, in
    // the polarity bit.
    local_time_offset = entry.U16();
    time_of_change_mjd = entry.U16();
    time_of_change_bcd = entry.U24();
    next_time_offset = entry.U16();
}

CLocalTimeOffsetDescriptor::CLocalTimeOffsetDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    // The entry's reads add up to 3 + 1 + 2 + 2 + 3 + 2 = 13 bytes.
    ReadFixedEntries(Payload(descriptor), 13, m_entries);
}

CLocalTimeOffsetDescriptor::~CLocalTimeOffsetDescriptor() = default;

/*
 * Decodes each descriptor once, in its constructor: the CDescriptor base is built first, then a
 * payload reader is walked front to back, so the order of the statements is the order of the
 * bytes. Bit fields come from a packed word, either in sequence from the top bit or by offset from
 * it. The announcement and mosaic loops step by a size function, which must agree with what the
 * matching entry constructor reads. The classes at the end define just their destructors, as their
 * payload stays unread.
 */
#include "dvb/OtherDvbDescriptors.h"

#include <memory>

#include "sections/EntryLoop.h"
#include "sections/PackedWord.h"

namespace {
// The next n bytes as a string, or an empty string when they are not all there (the
// reader then ends, so nothing after them is read either).
std::string WholeText(CByteReader& p, size_t n) {
    // Skipping on failure matters: if 2 bytes were left for a 5-byte string, a following 1-byte
    // string would otherwise be filled from the cut one. A length of 0 passes the check and gives
    // an empty string without moving the reader.
    if (!p.Has(n)) {
        p.Skip(n);
        return std::string();
    }
    return p.Text(n);
}

// The bytes that cell_linkage_info adds after itself.
size_t LinkageSize(uint8_t cellLinkageInfo) {
    // Must match the linkage switch in the CLogicalCell constructor: 2 is one 16-bit id, 6 is
    // three of them, and 8 adds event_id. Other values add nothing, so the next cell follows at
    // once.
    switch (cellLinkageInfo) {
    case 1:
        return 2;
    case 2:
    case 3:
        return 6;
    case 4:
        return 8;
    default:
        return 0;
    }
}
}  // namespace

CStuffingDescriptor::CStuffingDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    // All or nothing: a payload shorter than its length byte says leaves the vector empty.
    if (p.Has(GetLength())) m_stuffingBytes = p.Bytes(GetLength());
}

CStuffingDescriptor::~CStuffingDescriptor() = default;

CPdcDescriptor::CPdcDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    // The top 4 of the 24 bits are skipped. Bytes FC 9B 1E give 0xC9B1E, which splits into day 25,
    // month 3, hour 12, minute 30.
    programme_identification_label = CPackedWord::Read(p, 3).Field(4, 20);
}

CPdcDescriptor::~CPdcDescriptor() = default;

CShortSmoothingBufferDescriptor::CShortSmoothingBufferDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    CPackedWord b = CPackedWord::Read(p, 1);
    // The size sits in the top two bits, so 0xC5 gives sb_size 3 and sb_leak_rate 5.
    sb_size = b.Bits(2);
    sb_leak_rate = b.Bits(6);
}

CShortSmoothingBufferDescriptor::~CShortSmoothingBufferDescriptor() = default;

CPartialTransportStreamDescriptor::CPartialTransportStreamDescriptor(CByteReader descriptor)
    : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    // Each value is right-aligned in its bytes below two skipped bits: C0 00 64 gives a rate of
    // 100. The three reads take 3, 3 and 2 bytes.
    peak_rate = CPackedWord::Read(p, 3).Field(2, 22);
    minimum_overall_smoothing_rate = CPackedWord::Read(p, 3).Field(2, 22);
    maximum_overall_smoothing_buffer = CPackedWord::Read(p, 2).Field(2, 14);
}

CPartialTransportStreamDescriptor::~CPartialTransportStreamDescriptor() = default;

size_t CAnnouncementEntry::SizeFor(uint8_t firstByte) {
    // Bit 3 lies between the two fields and is ignored. 0x1A is type 1 with reference 2, so 8
    // bytes: this one, three 16-bit ids and the component tag. 0x14 has reference 4 and is 1 byte
    // long.
    const uint32_t referenceType = CPackedWord(firstByte, 8).Field(5, 3);
    return referenceType >= 1 && referenceType <= 3 ? 8 : 1;
}

CAnnouncementEntry::CAnnouncementEntry(CByteReader entry) {
    const uint8_t b = entry.U8();
    const CPackedWord types(b, 8);
    announcement_type = types.Field(0, 4);
    reference_type = types.Field(5, 3);
    // Asking SizeFor again keeps this constructor in step with the loop's stride; on return the
    // ids keep their zero initialisers.
    if (SizeFor(b) == 1) return;
    original_network_id = entry.U16();
    transport_stream_id = entry.U16();
    service_id = entry.U16();
    component_tag = entry.U8();
}

CAnnouncementSupportDescriptor::CAnnouncementSupportDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    announcement_support_indicator = p.U16();
    // Peek leaves the reader in place, so the entry constructor still sees the byte that decided
    // the size.
    ReadSizedEntries(p, m_entries, [](const CByteReader& at) { return CAnnouncementEntry::SizeFor(at.Peek(0)); });
}

CAnnouncementSupportDescriptor::~CAnnouncementSupportDescriptor() = default;

size_t CLogicalCell::SizeAt(const CByteReader& at) {
    // Cell id and presentation info (2 bytes), the field length, the elementary cells and
    // cell_linkage_info.
    if (!at.Has(3)) return 0;
    // The 4 is two id bytes, the length byte and cell_linkage_info. With 3 elementary cells and
    // linkage 1, fixed is 7, the linkage byte is at offset 6 and the cell takes 9 bytes.
    size_t fixed = 4u + at.Peek(2);
    // This check has to come before the Peek below, which reads the last fixed byte. The linkage
    // bytes themselves are not checked here, so the returned size can exceed what remains.
    if (!at.Has(fixed)) return 0;
    return fixed + LinkageSize(at.Peek(fixed - 1));
}

CLogicalCell::CLogicalCell(CByteReader cell) {
    // logical_cell_id, seven reserved bits, logical_cell_presentation_info.
    const CPackedWord id = CPackedWord::Read(cell, 2);
    logical_cell_id = id.Field(0, 6);
    logical_cell_presentation_info = id.Field(13, 3);
    elementary_cell_field_length = cell.U8();
    m_elementaryCellIds = cell.Bytes(elementary_cell_field_length);
    // Only the low six bits are the id: 0xC5 is stored as 5.
    for (uint8_t& b : m_elementaryCellIds) b &= 0x3F;
    cell_linkage_info = cell.U8();
    // Each case reads exactly the bytes LinkageSize counted; fields of the other cases stay 0.
    switch (cell_linkage_info) {
    case 1:
        bouquet_id = cell.U16();
        break;
    case 2:
    case 3:
    case 4:
        original_network_id = cell.U16();
        transport_stream_id = cell.U16();
        service_id = cell.U16();
        if (cell_linkage_info == 4) event_id = cell.U16();
        break;
    default:
        break;
    }
}

CLogicalCell::~CLogicalCell() = default;

CMosaicDescriptor::CMosaicDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    CPackedWord b = CPackedWord::Read(p, 1);
    // From the top bit: one flag, three bits, one skipped, three bits. 0xA9 gives entry point 1,
    // horizontal 2 and vertical 1, stored as coded.
    mosaic_entry_point = b.Bits(1);
    number_of_horizontal_elementary_cells = b.Bits(3);
    b.Skip(1);
    number_of_vertical_elementary_cells = b.Bits(3);
    ReadSizedEntries(p, m_logicalCells, &CLogicalCell::SizeAt);
}

CMosaicDescriptor::~CMosaicDescriptor() = default;

CTelephoneDescriptor::CTelephoneDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    // Three bytes read one by one, so that the fields of the bytes that are there keep
    // their values when the descriptor is cut.
    CPackedWord b = CPackedWord::Read(p, 1);
    b.Skip(2);
    foreign_availability = b.Bits(1);
    connection_type = b.Bits(5);
    b = CPackedWord::Read(p, 1);
    b.Skip(1);
    country_prefix_length = b.Bits(2);
    international_area_code_length = b.Bits(3);
    operator_code_length = b.Bits(2);
    b = CPackedWord::Read(p, 1);
    b.Skip(1);
    national_area_code_length = b.Bits(3);
    core_number_length = b.Bits(4);
    // All five lengths must be known before the first string is read, as nothing else marks where
    // one ends. Lengths 2, 0, 1, 3 and 6 put the strings at payload bytes 3, 5, 5, 6 and 9.
    country_prefix = WholeText(p, country_prefix_length);
    international_area_code = WholeText(p, international_area_code_length);
    operator_code = WholeText(p, operator_code_length);
    national_area_code = WholeText(p, national_area_code_length);
    core_number = WholeText(p, core_number_length);
}

CTelephoneDescriptor::~CTelephoneDescriptor() = default;

CTransportStreamDescriptor::~CTransportStreamDescriptor() = default;
CDsngDescriptor::~CDsngDescriptor() = default;
CAdaptationFieldDataDescriptor::~CAdaptationFieldDataDescriptor() = default;
CServiceAvailabilityDescriptor::~CServiceAvailabilityDescriptor() = default;
CDefaultAuthorityDescriptor::~CDefaultAuthorityDescriptor() = default;
CRelatedContentDescriptor::~CRelatedContentDescriptor() = default;
CTvaIdDescriptor::~CTvaIdDescriptor() = default;
CContentIdentifierDescriptor::~CContentIdentifierDescriptor() = default;
CTimeSliceFecIdentifierDescriptor::~CTimeSliceFecIdentifierDescriptor() = default;
CEcmRepetitionRateDescriptor::~CEcmRepetitionRateDescriptor() = default;

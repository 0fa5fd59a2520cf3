/*
 * Turns teletext, VBI, subtitling, AC-3 and other stream descriptors into fields and entry lists.
 * For fixed-size entries the byte count given to ReadFixedEntries must equal what the entry
 * constructor reads; VBI data entries carry their own length. Trailing byte runs get what the
 * descriptor length leaves after the fields before them.
 */
#include "dvb/StreamDescriptors.h"

#include "sections/EntryLoop.h"
#include "sections/PackedWord.h"

namespace {
bool HasVbiLines(uint8_t dataServiceId) {
    // Ids whose payload is read as one byte per line. 3 is not among them, nor are 0 and values
    // from 8 up.
    switch (dataServiceId) {
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
        return true;
    default:
        return false;
    }
}
}  // namespace

CTeletextEntry::CTeletextEntry(CByteReader entry) {
    ISO_639_language_code = entry.Text(3);
    CPackedWord type = CPackedWord::Read(entry, 1);
    // The type is in the top five bits, so 0x09 gives type 1 and magazine 1.
    teletext_type = type.Bits(5);
    teletext_magazine_number = type.Bits(3);
    teletext_page_number = entry.U8();
}

CVbiTeletextDescriptor::CVbiTeletextDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    ReadFixedEntries(Payload(descriptor), 5, m_entries);
}

CVbiTeletextDescriptor::~CVbiTeletextDescriptor() = default;

// The layout is the same as the VBI teletext one, so the base fills the entries.
CTeletextDescriptor::CTeletextDescriptor(CByteReader descriptor) : CVbiTeletextDescriptor(descriptor) {}

CTeletextDescriptor::~CTeletextDescriptor() = default;

// The top two bits are dropped: 0xE7 gives parity 1 and offset 7.
CVbiDataLine::CVbiDataLine(uint8_t byte) : field_parity((byte >> 5) & 0x01), line_offset(byte & 0x1F) {}

CVbiDataEntry::CVbiDataEntry(CByteReader entry) {
    data_service_id = entry.U8();
    data_service_descriptor_length = entry.U8();
    // Other services keep id and length but no lines. The loop still steps over their bytes,
    // because the stride comes from the length byte and not from what is read here.
    if (!HasVbiLines(data_service_id)) return;
    CByteReader lines = entry.Sub(data_service_descriptor_length);
    m_lines.reserve(lines.Remaining());
    while (!lines.AtEnd()) m_lines.emplace_back(lines.U8());
}

CVbiDataDescriptor::CVbiDataDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    // The length byte is at offset 1 of a 2-byte header, so a length of 3 makes a 5-byte entry.
    ReadSizedEntries(Payload(descriptor), m_entries, [](const CByteReader& at) { return LengthPrefixedSize(at, 2, 1); });
}

CVbiDataDescriptor::~CVbiDataDescriptor() = default;

CSubtitlingEntry::CSubtitlingEntry(CByteReader entry) {
    ISO_639_language_code = entry.Text(3);
    subtitling_type = entry.U8();
    composition_page_id = entry.U16();
    ancillary_page_id = entry.U16();
}

CSubtitlingDescriptor::CSubtitlingDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    // Eight bytes: language 3, type 1 and two 16-bit page ids.
    ReadFixedEntries(Payload(descriptor), 8, m_entries);
}

CSubtitlingDescriptor::~CSubtitlingDescriptor() = default;

CDvbAc3Descriptor::CDvbAc3Descriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    CPackedWord flags = CPackedWord::Read(p, 1);
    AC_3_type_flag = flags.Bits(1);
    bsid_flag = flags.Bits(1);
    mainid_flag = flags.Bits(1);
    asvc_flag = flags.Bits(1);
    // Each optional byte is there only if its flag is set, so this order is fixed. Flags 0xA0 mean
    // AC_3_type followed by mainid.
    if (AC_3_type_flag) AC_3_type = p.U8();
    if (bsid_flag) bsid = p.U8();
    if (mainid_flag) mainid = p.U8();
    if (asvc_flag) asvc = p.U8();
    // Signed on purpose of the test below: a length too short for its flags gives a negative
    // count, which as size_t would be huge. Length 6 with flags 0xA0 leaves 6 - 1 - 2 = 3 bytes.
    int count = int{GetLength()} - 1 - (AC_3_type_flag + bsid_flag + mainid_flag + asvc_flag);
    if (count > 0 && p.Has(static_cast<size_t>(count))) m_additionalInfo = p.Bytes(static_cast<size_t>(count));
}

CDvbAc3Descriptor::~CDvbAc3Descriptor() = default;

CStreamIdentifierDescriptor::CStreamIdentifierDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    component_tag = Payload(descriptor).U8();
}

CStreamIdentifierDescriptor::~CStreamIdentifierDescriptor() = default;

CDataBroadcastIdDescriptor::CDataBroadcastIdDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    data_broadcast_id = p.U16();
    // Length 2 leaves no selector bytes, and a shorter one gives a negative count that the test
    // rejects.
    int count = int{GetLength()} - 2;
    if (count > 0 && p.Has(static_cast<size_t>(count))) m_idSelectorBytes = p.Bytes(static_cast<size_t>(count));
}

CDataBroadcastIdDescriptor::~CDataBroadcastIdDescriptor() = default;

CAncillaryDataDescriptor::CAncillaryDataDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    ancillary_data_identifier = Payload(descriptor).U8();
}

CAncillaryDataDescriptor::~CAncillaryDataDescriptor() = default;

CApplicationSignallingEntry::CApplicationSignallingEntry(CByteReader entry) {
    application_type = entry.U16();
    // The top three bits are skipped, so 0xE3 is version 3.
    AIT_version_number = CPackedWord::Read(entry, 1).Field(3, 5);
}

CApplicationSignallingDescriptor::CApplicationSignallingDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    ReadFixedEntries(Payload(descriptor), 3, m_entries);
}

CApplicationSignallingDescriptor::~CApplicationSignallingDescriptor() = default;

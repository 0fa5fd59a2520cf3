#include "dvb/NameDescriptors.h"

#include "sections/EntryLoop.h"

std::string ReadDvbCode(CByteReader& reader) {
    if (!reader.Has(3)) {
        // Leftover bytes are passed over too. If 2 bytes remained and were left unread, the caller
        // would take the first of them for the length byte that follows the code.
        reader.Skip(3);
        return std::string();
    }
    return reader.Text(3);
}

namespace {
// The text of `length` bytes at the reader's position, cut where the reader ends.
std::unique_ptr<CDvbString> ReadText(CByteReader& reader, uint8_t length, const std::string& language = {}) {
    return std::make_unique<CDvbString>(reader, length, language);
}

// Multilingual name entries from the reader's position to its end: code, length byte,
// text. A last entry that its bytes do not hold whole is not kept.
void ReadNameEntries(CByteReader p, COwnedList<CMultilingualNameEntry>& entries) {
    // The length byte is at offset 3, after the code, and the text starts at offset 4: a name
    // length of 5 makes an entry of 4 + 5 = 9 bytes.
    ReadSizedEntries(p, entries, [](const CByteReader& at) { return LengthPrefixedSize(at, 4, 3); });
}
}  // namespace

// There is no length byte in this payload; the end of the payload is the end of the name.
CNetworkNameDescriptor::CNetworkNameDescriptor(CByteReader descriptor)
    : CDescriptor(descriptor), network_name(std::make_unique<CDvbString>(Payload(descriptor))) {}

CNetworkNameDescriptor::~CNetworkNameDescriptor() = default;

CBouquetNameDescriptor::CBouquetNameDescriptor(CByteReader descriptor)
    : CDescriptor(descriptor), bouquet_name(std::make_unique<CDvbString>(Payload(descriptor))) {}

CBouquetNameDescriptor::~CBouquetNameDescriptor() = default;

// The second length byte has no fixed place, as it follows the provider name: with a provider name
// of 6 bytes it is payload byte 1 + 1 + 6 = 8. If the provider name runs past the end, the service
// name is empty and its length 0.
CServiceDescriptor::CServiceDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    service_type = p.U8();
    service_provider_name_length = p.U8();
    service_provider_name = ReadText(p, service_provider_name_length);
    service_name_length = p.U8();
    service_name = ReadText(p, service_name_length);
}

CServiceDescriptor::~CServiceDescriptor() = default;

CMultilingualNameEntry::CMultilingualNameEntry(CByteReader entry) {
    ISO_639_language_code = ReadDvbCode(entry);
    name_length = entry.U8();
    name = ReadText(entry, name_length, ISO_639_language_code);
}

CMultilingualNameEntry::~CMultilingualNameEntry() = default;

CMultilingualNetworkNameDescriptor::CMultilingualNetworkNameDescriptor(CByteReader descriptor)
    : CDescriptor(descriptor) {
    ReadNameEntries(Payload(descriptor), m_entries);
}

CMultilingualNetworkNameDescriptor::~CMultilingualNetworkNameDescriptor() = default;

CMultilingualBouquetNameDescriptor::CMultilingualBouquetNameDescriptor(CByteReader descriptor)
    : CDescriptor(descriptor) {
    ReadNameEntries(Payload(descriptor), m_entries);
}

CMultilingualBouquetNameDescriptor::~CMultilingualBouquetNameDescriptor() = default;

CMultilingualServiceNameEntry::CMultilingualServiceNameEntry(CByteReader entry) {
    ISO_639_language_code = ReadDvbCode(entry);
    service_provider_name_length = entry.U8();
    service_provider_name = ReadText(entry, service_provider_name_length, ISO_639_language_code);
    service_name_length = entry.U8();
    service_name = ReadText(entry, service_name_length, ISO_639_language_code);
}

CMultilingualServiceNameEntry::~CMultilingualServiceNameEntry() = default;

// The first length is at offset 3 and the second directly behind the first name. Name lengths of 3
// and 5 make an entry of 4 + 3 + 1 + 5 = 13 bytes.
CMultilingualServiceNameDescriptor::CMultilingualServiceNameDescriptor(CByteReader descriptor)
    : CDescriptor(descriptor) {
    // Code, provider name length, provider name, service name length, service name.
    ReadSizedEntries(Payload(descriptor), m_entries, [](const CByteReader& at) { return TwoPartSize(at, 4, 3); });
}

CMultilingualServiceNameDescriptor::~CMultilingualServiceNameDescriptor() = default;

CMultilingualComponentDescriptor::CMultilingualComponentDescriptor(CByteReader descriptor)
    : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    // The tag has to be consumed before the loop, which starts at the reader's position; otherwise
    // it would be taken for the first character of a language code.
    component_tag = p.U8();
    ReadNameEntries(p, m_entries);
}

CMultilingualComponentDescriptor::~CMultilingualComponentDescriptor() = default;

CServiceIdentifierDescriptor::CServiceIdentifierDescriptor(CByteReader descriptor)
    : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    // The bytes are copied without going through CDvbString, so nothing in them is interpreted as
    // text coding.
    textual_service_identifier = p.Text(p.Remaining());
}

CServiceIdentifierDescriptor::~CServiceIdentifierDescriptor() = default;

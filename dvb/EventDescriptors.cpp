#include "dvb/EventDescriptors.h"

#include "dvb/NameDescriptors.h"
#include "sections/EntryLoop.h"
#include "sections/PackedWord.h"

namespace {
// The text of `length` bytes at the reader's position, cut where the reader ends.
std::unique_ptr<CDvbString> ReadText(CByteReader& reader, int length, const std::string& language) {
    return std::make_unique<CDvbString>(reader, length, language);
}
}  // namespace

CShortEventDescriptor::CShortEventDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    ISO_639_language_code = ReadDvbCode(p);
    event_name_length = p.U8();
    event_name = ReadText(p, event_name_length, ISO_639_language_code);
    text_length = p.U8();
    text = ReadText(p, text_length, ISO_639_language_code);
}

CShortEventDescriptor::~CShortEventDescriptor() = default;

CExtendedEventItem::CExtendedEventItem(CByteReader item, const std::string& language) {
    item_description_length = item.U8();
    item_description = ReadText(item, item_description_length, language);
    item_length = item.U8();
    this->item = ReadText(item, item_length, language);
}

CExtendedEventItem::~CExtendedEventItem() = default;

CExtendedEventDescriptor::CExtendedEventDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    // A missing number byte reads as 0 in both halves.
    CPackedWord numbers = CPackedWord::Read(p, 1);
    descriptor_number = numbers.Bits(4);
    last_descriptor_number = numbers.Bits(4);
    ISO_639_language_code = ReadDvbCode(p);
    length_of_items = p.U8();
    // An item is description length, description, item length, item; one that does not
    // lie whole within the items is not kept.
    ReadSizedEntries(
        p.Sub(length_of_items), m_items, [](const CByteReader& at) { return TwoPartSize(at, 1, 0); },
        ISO_639_language_code);
    text_length = p.U8();
    text = ReadText(p, text_length, ISO_639_language_code);
}

CExtendedEventDescriptor::~CExtendedEventDescriptor() = default;

CTimeShiftedEventDescriptor::~CTimeShiftedEventDescriptor() = default;

CComponentDescriptor::CComponentDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    stream_content = CPackedWord::Read(p, 1).Field(4, 4);
    component_type = p.U8();
    component_tag = p.U8();
    ISO_639_language_code = ReadDvbCode(p);
    // descriptor_length - 6 bytes, or fewer where the descriptor is cut; none below 6.
    text = ReadText(p, int{GetLength()} - 6, ISO_639_language_code);
}

CComponentDescriptor::~CComponentDescriptor() = default;

CContentEntry::CContentEntry(uint8_t first, uint8_t second) {
    // Bits takes nibbles from the top down, so the order of the calls matters: bytes 0x12 and 0x34
    // give 1, 2, 3, 4.
    CPackedWord nibbles(uint32_t{first} << 8 | second, 16);
    content_nibble_level_1 = nibbles.Bits(4);
    content_nibble_level_2 = nibbles.Bits(4);
    user_nibble_1 = nibbles.Bits(4);
    user_nibble_2 = nibbles.Bits(4);
}

CContentDescriptor::CContentDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    m_entries.reserve(p.Remaining() / 2);
    while (p.Has(2)) {
        // Two statements fix the read order; as arguments of one call, the reads could be
        // evaluated in either order.
        uint8_t first = p.U8();
        uint8_t second = p.U8();
        m_entries.emplace_back(first, second);
    }
}

CContentDescriptor::~CContentDescriptor() = default;

CParentalRatingEntry::CParentalRatingEntry(CByteReader entry) {
    country_code = ReadDvbCode(entry);
    rating = entry.U8();
}

CParentalRatingDescriptor::CParentalRatingDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    // Three code bytes and one rating byte: 9 bytes of payload give 2 entries, and the last byte
    // is dropped.
    ReadFixedEntries(Payload(descriptor), 4, m_entries);
}

CParentalRatingDescriptor::~CParentalRatingDescriptor() = default;

CDataBroadcastDescriptor::CDataBroadcastDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    data_broadcast_id = p.U16();
    component_tag = p.U8();
    selector_length = p.U8();
    m_selectorBytes = p.Bytes(selector_length);
    ISO_639_language_code = ReadDvbCode(p);
    text_length = p.U8();
    text = ReadText(p, text_length, ISO_639_language_code);
}

CDataBroadcastDescriptor::~CDataBroadcastDescriptor() = default;

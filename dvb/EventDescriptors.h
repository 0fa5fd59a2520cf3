#pragma once
// The DVB event descriptors: short and extended event texts, components, content
// classification, parental ratings, time-shifted events and data broadcasts.
//
// Texts, missing fields and loops follow the rules of dvb/NameDescriptors.h: a text is
// cut to the bytes that the descriptor holds, a field that is not there reads as 0 or
// empty, and a loop keeps whole entries only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dvb/DvbString.h"
#include "sections/Descriptor.h"
#include "sections/OwnedList.h"

// 0x4D
class CShortEventDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x4D;
    explicit CShortEventDescriptor(CByteReader descriptor);
    ~CShortEventDescriptor() override;

    const char* GetLanguageCode() const { return ISO_639_language_code.c_str(); }
    uint8_t GetEventNameLength() const { return event_name_length; }
    const std::string& GetEventName() const { return event_name->GetText(); }
    uint8_t GetTextLength() const { return text_length; }
    const std::string& GetEventText() const { return text->GetText(); }
    // The same texts in UTF-8 (dvb/DvbString.h).
    const std::string& GetEventNameUtf8() const { return event_name->GetUtf8(); }
    const std::string& GetEventTextUtf8() const { return text->GetUtf8(); }

private:
    std::string ISO_639_language_code;
    uint8_t event_name_length;
    std::unique_ptr<CDvbString> event_name;
    uint8_t text_length;
    std::unique_ptr<CDvbString> text;
};

// One item of an extended event descriptor: a description ("Director") and its item.
class CExtendedEventItem : public CPooled {
public:
    // language: the code of the descriptor that holds the item.
    CExtendedEventItem(CByteReader item, const std::string& language);
    virtual ~CExtendedEventItem();
    CExtendedEventItem(const CExtendedEventItem&) = delete;
    CExtendedEventItem& operator=(const CExtendedEventItem&) = delete;

    uint8_t GetItemDescriptionLength() const { return item_description_length; }
    const std::string& GetItemDescription() const { return item_description->GetText(); }
    uint8_t GetItemLength() const { return item_length; }
    const std::string& GetItem() const { return item->GetText(); }
    const std::string& GetItemDescriptionUtf8() const { return item_description->GetUtf8(); }
    const std::string& GetItemUtf8() const { return item->GetUtf8(); }

private:
    uint8_t item_description_length;
    std::unique_ptr<CDvbString> item_description;
    uint8_t item_length;
    std::unique_ptr<CDvbString> item;
};

// 0x4E
class CExtendedEventDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x4E;
    explicit CExtendedEventDescriptor(CByteReader descriptor);
    ~CExtendedEventDescriptor() override;

    uint8_t GetDescriptorNumber() const { return descriptor_number; }
    uint8_t GetLastDescriptorNumber() const { return last_descriptor_number; }
    const char* GetLanguageCode() const { return ISO_639_language_code.c_str(); }
    uint8_t GetLengthOfItems() const { return length_of_items; }
    // The items that lie whole within length_of_items (and the descriptor).
    const CPooledVector<CExtendedEventItem*>& GetItems() const { return m_items.Items(); }
    // text_length and text stand after length_of_items bytes of items, whatever the
    // items themselves hold.
    uint8_t GetTextLength() const { return text_length; }
    const std::string& GetEventText() const { return text->GetText(); }
    const std::string& GetEventTextUtf8() const { return text->GetUtf8(); }

private:
    uint8_t descriptor_number : 4;
    uint8_t last_descriptor_number : 4;
    std::string ISO_639_language_code;
    uint8_t length_of_items;
    COwnedList<CExtendedEventItem> m_items;
    uint8_t text_length;
    std::unique_ptr<CDvbString> text;
};

// 0x4F: reference_service_id and reference_event_id are not kept.
class CTimeShiftedEventDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x4F;
    using CDescriptor::CDescriptor;
    ~CTimeShiftedEventDescriptor() override;
};

// 0x50
class CComponentDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x50;
    explicit CComponentDescriptor(CByteReader descriptor);
    ~CComponentDescriptor() override;

    uint8_t GetStreamContent() const { return stream_content; }
    uint8_t GetComponentType() const { return component_type; }
    uint8_t GetComponentTag() const { return component_tag; }
    const char* GetLanguageCode() const { return ISO_639_language_code.c_str(); }
    // The bytes from byte 8 to the end of the descriptor (descriptor_length - 6 of them).
    const std::string& GetComponentText() const { return text->GetText(); }
    const std::string& GetComponentTextUtf8() const { return text->GetUtf8(); }

private:
    uint32_t stream_content : 4;  // the reserved high half of its byte is dropped
    uint32_t component_type : 8;
    uint32_t component_tag : 8;
    std::string ISO_639_language_code;
    std::unique_ptr<CDvbString> text;
};

// One classification of a content descriptor: two bytes of four nibbles.
class CContentEntry {
public:
    CContentEntry(uint8_t first, uint8_t second);

    uint8_t GetContentNibbleLevel1() const { return content_nibble_level_1; }
    uint8_t GetContentNibbleLevel2() const { return content_nibble_level_2; }
    // The high and the low half of the second byte.
    uint8_t GetUserNibble1() const { return user_nibble_1; }
    uint8_t GetUserNibble2() const { return user_nibble_2; }

private:
    uint16_t content_nibble_level_1 : 4;
    uint16_t content_nibble_level_2 : 4;
    uint16_t user_nibble_1 : 4;
    uint16_t user_nibble_2 : 4;
};

// 0x54: one entry for every whole 2 bytes of payload.
class CContentDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x54;
    explicit CContentDescriptor(CByteReader descriptor);
    ~CContentDescriptor() override;

    const std::vector<CContentEntry>& GetEntries() const { return m_entries; }

private:
    std::vector<CContentEntry> m_entries;
};

class CParentalRatingEntry {
public:
    explicit CParentalRatingEntry(CByteReader entry);

    // The three characters of the code, as they stand in the stream.
    const char* GetCountryCode() const { return country_code.c_str(); }
    uint8_t GetRating() const { return rating; }

private:
    std::string country_code;
    uint8_t rating;
};

// 0x55: one entry for every whole 4 bytes of payload.
class CParentalRatingDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x55;
    explicit CParentalRatingDescriptor(CByteReader descriptor);
    ~CParentalRatingDescriptor() override;

    const std::vector<CParentalRatingEntry>& GetEntries() const { return m_entries; }

private:
    std::vector<CParentalRatingEntry> m_entries;
};

// 0x64
class CDataBroadcastDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x64;
    explicit CDataBroadcastDescriptor(CByteReader descriptor);
    ~CDataBroadcastDescriptor() override;

    uint16_t GetDataBroadcastId() const { return data_broadcast_id; }
    uint8_t GetComponentTag() const { return component_tag; }
    uint8_t GetSelectorLength() const { return selector_length; }
    // The selector bytes that the descriptor holds, at most selector_length.
    const std::vector<uint8_t>& GetSelectorBytes() const { return m_selectorBytes; }
    const char* GetLanguageCode() const { return ISO_639_language_code.c_str(); }
    uint8_t GetTextLength() const { return text_length; }
    const std::string& GetText() const { return text->GetText(); }
    const std::string& GetTextUtf8() const { return text->GetUtf8(); }

private:
    uint16_t data_broadcast_id;
    uint8_t component_tag;
    uint8_t selector_length;
    std::vector<uint8_t> m_selectorBytes;
    std::string ISO_639_language_code;
    uint8_t text_length;
    std::unique_ptr<CDvbString> text;
};

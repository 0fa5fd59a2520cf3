#pragma once
// The DVB name descriptors: network, bouquet and service names, their multilingual
// forms, the multilingual component texts and the textual service identifier.
//
// Every text is a CDvbString of the bytes that its length field names, cut to the bytes
// that the descriptor holds; the length byte is kept as it stands. Fields that the
// descriptor does not hold read as 0 or empty. Loops keep whole entries only: an entry
// whose lengths run past the descriptor is dropped, with everything after it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dvb/DvbString.h"
#include "sections/Descriptor.h"
#include "sections/OwnedList.h"

// The three characters of an ISO_639_language_code or a country_code, copied as they
// stand; empty when the reader does not hold all three. The reader moves past them.
std::string ReadDvbCode(CByteReader& reader);

// 0x40
class CNetworkNameDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x40;
    explicit CNetworkNameDescriptor(CByteReader descriptor);
    ~CNetworkNameDescriptor() override;

    const std::string& GetNetworkName() const { return network_name->GetText(); }
    // The name in UTF-8 (dvb/DvbString.h); so for every text below.
    const std::string& GetNetworkNameUtf8() const { return network_name->GetUtf8(); }

private:
    std::unique_ptr<CDvbString> network_name;
};

// 0x47
class CBouquetNameDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x47;
    explicit CBouquetNameDescriptor(CByteReader descriptor);
    ~CBouquetNameDescriptor() override;

    const std::string& GetBouquetName() const { return bouquet_name->GetText(); }
    const std::string& GetBouquetNameUtf8() const { return bouquet_name->GetUtf8(); }

private:
    std::unique_ptr<CDvbString> bouquet_name;
};

// 0x48
class CServiceDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x48;
    explicit CServiceDescriptor(CByteReader descriptor);
    ~CServiceDescriptor() override;

    uint8_t GetServiceType() const { return service_type; }
    uint8_t GetServiceProviderNameLength() const { return service_provider_name_length; }
    const std::string& GetServiceProviderName() const { return service_provider_name->GetText(); }
    uint8_t GetServiceNameLength() const { return service_name_length; }
    const std::string& GetServiceName() const { return service_name->GetText(); }
    const std::string& GetServiceProviderNameUtf8() const { return service_provider_name->GetUtf8(); }
    const std::string& GetServiceNameUtf8() const { return service_name->GetUtf8(); }

private:
    uint8_t service_type;
    uint8_t service_provider_name_length;
    std::unique_ptr<CDvbString> service_provider_name;
    uint8_t service_name_length;
    std::unique_ptr<CDvbString> service_name;
};

// One language of a multilingual network name, bouquet name or component descriptor:
// the code, a length byte and the text.
class CMultilingualNameEntry : public CPooled {
public:
    explicit CMultilingualNameEntry(CByteReader entry);
    virtual ~CMultilingualNameEntry();
    CMultilingualNameEntry(const CMultilingualNameEntry&) = delete;
    CMultilingualNameEntry& operator=(const CMultilingualNameEntry&) = delete;

    const char* GetLanguageCode() const { return ISO_639_language_code.c_str(); }
    uint8_t GetNameLength() const { return name_length; }
    const std::string& GetName() const { return name->GetText(); }
    // The same length and text under the names that a multilingual component descriptor
    // gives them.
    uint8_t GetTextDescriptionLength() const { return name_length; }
    const std::string& GetTextDescription() const { return name->GetText(); }
    const std::string& GetNameUtf8() const { return name->GetUtf8(); }
    const std::string& GetTextDescriptionUtf8() const { return name->GetUtf8(); }

private:
    std::string ISO_639_language_code;
    uint8_t name_length;
    std::unique_ptr<CDvbString> name;
};

// 0x5B
class CMultilingualNetworkNameDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x5B;
    explicit CMultilingualNetworkNameDescriptor(CByteReader descriptor);
    ~CMultilingualNetworkNameDescriptor() override;

    const CPooledVector<CMultilingualNameEntry*>& GetEntries() const { return m_entries.Items(); }

private:
    COwnedList<CMultilingualNameEntry> m_entries;
};

// 0x5C
class CMultilingualBouquetNameDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x5C;
    explicit CMultilingualBouquetNameDescriptor(CByteReader descriptor);
    ~CMultilingualBouquetNameDescriptor() override;

    const CPooledVector<CMultilingualNameEntry*>& GetEntries() const { return m_entries.Items(); }

private:
    COwnedList<CMultilingualNameEntry> m_entries;
};

class CMultilingualServiceNameEntry : public CPooled {
public:
    explicit CMultilingualServiceNameEntry(CByteReader entry);
    virtual ~CMultilingualServiceNameEntry();
    CMultilingualServiceNameEntry(const CMultilingualServiceNameEntry&) = delete;
    CMultilingualServiceNameEntry& operator=(const CMultilingualServiceNameEntry&) = delete;

    const char* GetLanguageCode() const { return ISO_639_language_code.c_str(); }
    uint8_t GetServiceProviderNameLength() const { return service_provider_name_length; }
    const std::string& GetServiceProviderName() const { return service_provider_name->GetText(); }
    uint8_t GetServiceNameLength() const { return service_name_length; }
    const std::string& GetServiceName() const { return service_name->GetText(); }
    const std::string& GetServiceProviderNameUtf8() const { return service_provider_name->GetUtf8(); }
    const std::string& GetServiceNameUtf8() const { return service_name->GetUtf8(); }

private:
    std::string ISO_639_language_code;
    uint8_t service_provider_name_length;
    std::unique_ptr<CDvbString> service_provider_name;
    uint8_t service_name_length;
    std::unique_ptr<CDvbString> service_name;
};

// 0x5D
class CMultilingualServiceNameDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x5D;
    explicit CMultilingualServiceNameDescriptor(CByteReader descriptor);
    ~CMultilingualServiceNameDescriptor() override;

    const CPooledVector<CMultilingualServiceNameEntry*>& GetEntries() const { return m_entries.Items(); }

private:
    COwnedList<CMultilingualServiceNameEntry> m_entries;
};

// 0x5E: the component_tag, then one text_description per language.
class CMultilingualComponentDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x5E;
    explicit CMultilingualComponentDescriptor(CByteReader descriptor);
    ~CMultilingualComponentDescriptor() override;

    uint8_t GetComponentTag() const { return component_tag; }
    const CPooledVector<CMultilingualNameEntry*>& GetEntries() const { return m_entries.Items(); }

private:
    uint8_t component_tag;
    COwnedList<CMultilingualNameEntry> m_entries;
};

// 0x71: the payload as an 8-bit string, every byte as it stands (no character tables,
// no control codes).
class CServiceIdentifierDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x71;
    explicit CServiceIdentifierDescriptor(CByteReader descriptor);
    ~CServiceIdentifierDescriptor() override;

    const std::string& GetTextualServiceIdentifier() const { return textual_service_identifier; }

private:
    std::string textual_service_identifier;
};

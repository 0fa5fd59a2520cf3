#pragma once
// The MPEG-2 systems descriptors, tags 0x02 to 0x15 and 0x28.

#include <cstdint>
#include <string>
#include <vector>

#include "sections/Descriptor.h"
#include "sections/OwnedList.h"

// 0x09
class CCaDescriptor : public CDescriptor {
public:
    explicit CCaDescriptor(CByteReader descriptor);
    ~CCaDescriptor() override;

    uint16_t GetCaSystemId() const { return CA_system_ID; }
    uint16_t GetCaPid() const { return CA_PID; }
    const std::vector<uint8_t>& GetPrivateData() const { return m_privateData; }

private:
    uint32_t CA_system_ID : 16;
    uint32_t CA_PID : 13;
    std::vector<uint8_t> m_privateData;
};

class CIso639LanguageEntry {
public:
    explicit CIso639LanguageEntry(CByteReader entry);

    // The three characters of the code, zero-terminated, as they stand in the stream.
    const char* GetLanguageCode() const { return ISO_639_language_code.c_str(); }
    uint8_t GetAudioType() const { return audio_type; }

private:
    std::string ISO_639_language_code;
    uint8_t audio_type;
};

// 0x0A
class CIso639LanguageDescriptor : public CDescriptor {
public:
    explicit CIso639LanguageDescriptor(CByteReader descriptor);
    ~CIso639LanguageDescriptor() override;

    const std::vector<CIso639LanguageEntry*>& GetLanguages() const { return m_languages.Items(); }

private:
    COwnedList<CIso639LanguageEntry> m_languages;
};

#pragma once
// The DVB descriptors of elementary streams: teletext and VBI, subtitling, AC-3, stream
// and data broadcast identifiers, ancillary data and application signalling.
//
// Fields that the descriptor's bytes do not hold whole read as 0. A loop keeps the
// entries that fit whole in the descriptor and drops a partial last one; a byte run
// (additional_info, id_selector_byte) is kept only when all of it is there.

#include <cstdint>
#include <string>
#include <vector>

#include "sections/Descriptor.h"

// One page of a teletext or VBI teletext descriptor.
class CTeletextEntry {
public:
    explicit CTeletextEntry(CByteReader entry);

    // The three characters of the code as they stand in the stream.
    const std::string& GetLanguageCode() const { return ISO_639_language_code; }
    uint8_t GetTeletextType() const { return teletext_type; }
    // 0 stands for magazine 8.
    uint8_t GetTeletextMagazineNumber() const { return teletext_magazine_number; }
    uint8_t GetTeletextPageNumber() const { return teletext_page_number; }

private:
    std::string ISO_639_language_code;
    uint32_t teletext_type : 5;
    uint32_t teletext_magazine_number : 3;
    uint32_t teletext_page_number : 8;
};

// 0x46
class CVbiTeletextDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x46;
    explicit CVbiTeletextDescriptor(CByteReader descriptor);
    ~CVbiTeletextDescriptor() override;

    // One entry for every whole 5 bytes of payload.
    const std::vector<CTeletextEntry>& GetEntries() const { return m_entries; }

private:
    std::vector<CTeletextEntry> m_entries;
};

// 0x56: the same layout as the VBI teletext descriptor.
class CTeletextDescriptor : public CVbiTeletextDescriptor {
public:
    static constexpr uint8_t kTag = 0x56;
    explicit CTeletextDescriptor(CByteReader descriptor);
    ~CTeletextDescriptor() override;
};

class CVbiDataLine {
public:
    explicit CVbiDataLine(uint8_t byte);

    uint8_t GetFieldParity() const { return field_parity; }
    uint8_t GetLineOffset() const { return line_offset; }

private:
    uint8_t field_parity : 1;
    uint8_t line_offset : 5;
};

class CVbiDataEntry {
public:
    explicit CVbiDataEntry(CByteReader entry);

    uint8_t GetDataServiceId() const { return data_service_id; }
    uint8_t GetDataServiceDescriptorLength() const { return data_service_descriptor_length; }
    // One line per byte for data_service_id 1, 2, 4, 5, 6 and 7; none for other ids,
    // whose bytes are skipped.
    const std::vector<CVbiDataLine>& GetLines() const { return m_lines; }

private:
    uint8_t data_service_id;
    uint8_t data_service_descriptor_length;
    std::vector<CVbiDataLine> m_lines;
};

// 0x45
class CVbiDataDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x45;
    explicit CVbiDataDescriptor(CByteReader descriptor);
    ~CVbiDataDescriptor() override;

    // Each entry takes 2 + data_service_descriptor_length bytes; an entry whose lines do
    // not all fit is dropped with everything after it.
    const std::vector<CVbiDataEntry>& GetEntries() const { return m_entries; }

private:
    std::vector<CVbiDataEntry> m_entries;
};

class CSubtitlingEntry {
public:
    explicit CSubtitlingEntry(CByteReader entry);

    const std::string& GetLanguageCode() const { return ISO_639_language_code; }
    uint8_t GetSubtitlingType() const { return subtitling_type; }
    uint16_t GetCompositionPageId() const { return composition_page_id; }
    uint16_t GetAncillaryPageId() const { return ancillary_page_id; }

private:
    std::string ISO_639_language_code;
    uint8_t subtitling_type;
    uint16_t composition_page_id;
    uint16_t ancillary_page_id;
};

// 0x59
class CSubtitlingDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x59;
    explicit CSubtitlingDescriptor(CByteReader descriptor);
    ~CSubtitlingDescriptor() override;

    // One entry for every whole 8 bytes of payload.
    const std::vector<CSubtitlingEntry>& GetEntries() const { return m_entries; }

private:
    std::vector<CSubtitlingEntry> m_entries;
};

// 0x6A
class CDvbAc3Descriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x6A;
    explicit CDvbAc3Descriptor(CByteReader descriptor);
    ~CDvbAc3Descriptor() override;

    uint8_t GetAc3TypeFlag() const { return AC_3_type_flag; }
    uint8_t GetBsidFlag() const { return bsid_flag; }
    uint8_t GetMainidFlag() const { return mainid_flag; }
    uint8_t GetAsvcFlag() const { return asvc_flag; }
    // Each present only when its flag is set, read from the next byte after the flags
    // byte and the fields before it; 0 otherwise.
    uint8_t GetAc3Type() const { return AC_3_type; }
    uint8_t GetBsid() const { return bsid; }
    uint8_t GetMainid() const { return mainid; }
    uint8_t GetAsvc() const { return asvc; }
    // The descriptor_length - 1 - (flags set) bytes after the optional fields.
    const std::vector<uint8_t>& GetAdditionalInfo() const { return m_additionalInfo; }

private:
    uint32_t AC_3_type_flag : 1;
    uint32_t bsid_flag : 1;
    uint32_t mainid_flag : 1;
    uint32_t asvc_flag : 1;
    uint8_t AC_3_type = 0;
    uint8_t bsid = 0;
    uint8_t mainid = 0;
    uint8_t asvc = 0;
    std::vector<uint8_t> m_additionalInfo;
};

// 0x52
class CStreamIdentifierDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x52;
    explicit CStreamIdentifierDescriptor(CByteReader descriptor);
    ~CStreamIdentifierDescriptor() override;

    uint8_t GetComponentTag() const { return component_tag; }

private:
    uint8_t component_tag;
};

// 0x66
class CDataBroadcastIdDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x66;
    explicit CDataBroadcastIdDescriptor(CByteReader descriptor);
    ~CDataBroadcastIdDescriptor() override;

    uint16_t GetDataBroadcastId() const { return data_broadcast_id; }
    // The descriptor_length - 2 bytes after data_broadcast_id.
    const std::vector<uint8_t>& GetIdSelectorBytes() const { return m_idSelectorBytes; }

private:
    uint16_t data_broadcast_id;
    std::vector<uint8_t> m_idSelectorBytes;
};

// 0x6B
class CAncillaryDataDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x6B;
    explicit CAncillaryDataDescriptor(CByteReader descriptor);
    ~CAncillaryDataDescriptor() override;

    uint8_t GetAncillaryDataIdentifier() const { return ancillary_data_identifier; }

private:
    uint8_t ancillary_data_identifier;
};

class CApplicationSignallingEntry {
public:
    explicit CApplicationSignallingEntry(CByteReader entry);

    // All 16 bits, the reserved top bit included.
    uint16_t GetApplicationType() const { return application_type; }
    uint8_t GetAitVersionNumber() const { return AIT_version_number; }

private:
    uint32_t application_type : 16;
    uint32_t AIT_version_number : 5;
};

// 0x6F
class CApplicationSignallingDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x6F;
    explicit CApplicationSignallingDescriptor(CByteReader descriptor);
    ~CApplicationSignallingDescriptor() override;

    // One entry for every whole 3 bytes of payload.
    const std::vector<CApplicationSignallingEntry>& GetEntries() const { return m_entries; }

private:
    std::vector<CApplicationSignallingEntry> m_entries;
};

#pragma once
// ATSC extended text section, table_id 0xCC: one long description, of a channel or of
// an event, addressed by ETM_id (source_id in bits 31..16, event_id in bits 15..2, and
// 0 for a channel text or 2 for an event text in bits 1..0).

#include <cstdint>
#include <memory>

#include "atsc/MultipleString.h"
#include "sections/Section.h"

class CEttSection : public CCrcSection {
public:
    explicit CEttSection(const uint8_t* pSection);
    ~CEttSection() override;

    uint8_t GetProtocolVersion() const { return protocol_version; }
    uint32_t GetEtmId() const { return ETM_id; }
    // Null when the section holds no more than its fixed part (section_length 14); the
    // structure is read up to the CRC_32.
    const CMultipleString* GetExtendedTextMessage() const { return extended_text_message.get(); }

private:
    uint8_t protocol_version;
    uint32_t ETM_id;
    std::unique_ptr<CMultipleString> extended_text_message;
};

// The ETM_id under which the extended text of an event is carried.
constexpr uint32_t EventEtmId(uint16_t sourceId, uint16_t eventId) {
    return ((((static_cast<uint32_t>(sourceId) << 14) | (eventId & 0x3FFFu)) << 2) | 2u);
}

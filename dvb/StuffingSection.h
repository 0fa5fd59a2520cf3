#pragma once
// Stuffing section, table_id 0x72: a header and section_length bytes of payload.

#include <cstdint>
#include <vector>

#include "sections/Section.h"

class CStuffingSection : public CSection {
public:
    explicit CStuffingSection(const uint8_t* pSection);
    ~CStuffingSection() override;

    // The section_length bytes after the 3-byte header.
    const std::vector<uint8_t>& GetPayload() const { return payload; }

private:
    std::vector<uint8_t> payload;
};

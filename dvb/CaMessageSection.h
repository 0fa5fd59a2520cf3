#pragma once
// Conditional access message section, table_id 0x80 to 0x8F (0x80 and 0x81 ECM, 0x82 to
// 0x8F EMM): a header and the CA_data_byte run.

#include <cstdint>
#include <vector>

#include "sections/Section.h"

class CCaMessageSection : public CSection {
public:
    explicit CCaMessageSection(const uint8_t* pSection);
    ~CCaMessageSection() override;

    // The CA_data_byte run: the section_length bytes after the 3-byte header.
    const std::vector<uint8_t>& GetPayload() const { return payload; }

private:
    std::vector<uint8_t> payload;
};

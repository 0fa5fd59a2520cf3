#pragma once
// Conditional access section, table_id 0x01.

#include <cstdint>

#include "sections/Descriptor.h"
#include "sections/Section.h"

// The descriptor list base holds the section's descriptors, normally CA_descriptors.
class CCatSection : public CCrcSection, public CDescriptorList {
public:
    explicit CCatSection(const uint8_t* pSection);
    ~CCatSection() override;
};

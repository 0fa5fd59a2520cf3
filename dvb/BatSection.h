#pragma once
// Bouquet association section, table_id 0x4A. Laid out and decoded like the network
// information section; the table_id_extension is the bouquet_id.

#include <cstdint>

#include "dvb/TransportStreamLoop.h"

class CBatTransportStream : public CTransportStreamEntry {
public:
    // From byte 0 of the entry; the reader ends where the section's transport stream loop ends.
    explicit CBatTransportStream(CByteReader entry);
    ~CBatTransportStream() override;
};

// The descriptor list base holds the bouquet descriptors.
class CBatSection : public CTransportStreamLoopSection<CBatTransportStream> {
public:
    explicit CBatSection(const uint8_t* pSection);
    ~CBatSection() override;

    uint16_t GetBouquetDescriptorsLength() const { return FirstDescriptorsLength(); }
};

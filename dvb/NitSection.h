#pragma once
// Network information section, table_id 0x40 (actual network) and 0x41 (other network).
// The table_id_extension is the network_id.

#include <cstdint>

#include "dvb/TransportStreamLoop.h"

class CNitTransportStream : public CTransportStreamEntry {
public:
    // From byte 0 of the entry; the reader ends where the section's transport stream loop ends.
    explicit CNitTransportStream(CByteReader entry);
    ~CNitTransportStream() override;
};

// The descriptor list base holds the network descriptors.
class CNitSection : public CTransportStreamLoopSection<CNitTransportStream> {
public:
    explicit CNitSection(const uint8_t* pSection);
    ~CNitSection() override;

    uint16_t GetNetworkDescriptorsLength() const { return FirstDescriptorsLength(); }
};

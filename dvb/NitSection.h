#pragma once
// Network information section, table_id 0x40 (actual network) and 0x41 (other network).
// The table_id_extension is the network_id.

#include <cstdint>
#include <vector>

#include "sections/Descriptor.h"
#include "sections/OwnedList.h"
#include "sections/Section.h"

class CNitTransportStream : public CDescriptorList {
public:
    // From byte 0 of the entry; the reader ends where the section's transport stream loop ends.
    explicit CNitTransportStream(CByteReader entry);
    ~CNitTransportStream() override;

    uint16_t GetTransportStreamId() const { return transport_stream_id; }
    uint16_t GetOriginalNetworkId() const { return original_network_id; }
    uint16_t GetTransportDescriptorsLength() const { return transport_descriptors_length; }

private:
    uint32_t transport_stream_id : 16;
    uint32_t original_network_id : 16;
    uint16_t transport_descriptors_length;
};

// The descriptor list base holds the network descriptors.
class CNitSection : public CCrcSection, public CDescriptorList {
public:
    explicit CNitSection(const uint8_t* pSection);
    ~CNitSection() override;

    uint16_t GetNetworkDescriptorsLength() const { return network_descriptors_length; }
    // As received; the transport stream loop runs up to the CRC_32 whatever it says.
    uint16_t GetTransportStreamLoopLength() const { return transport_stream_loop_length; }
    const std::vector<CNitTransportStream*>& GetTransportStreams() const { return m_transportStreams.Items(); }

private:
    uint32_t network_descriptors_length : 12;
    uint32_t transport_stream_loop_length : 12;
    COwnedList<CNitTransportStream> m_transportStreams;
};

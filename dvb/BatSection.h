#pragma once
// Bouquet association section, table_id 0x4A. Laid out and decoded like the network
// information section; the table_id_extension is the bouquet_id.

#include <cstdint>
#include <vector>

#include "sections/Descriptor.h"
#include "sections/OwnedList.h"
#include "sections/Section.h"

class CBatTransportStream : public CDescriptorList {
public:
    // From byte 0 of the entry; the reader ends where the section's transport stream loop ends.
    explicit CBatTransportStream(CByteReader entry);
    ~CBatTransportStream() override;

    uint16_t GetTransportStreamId() const { return transport_stream_id; }
    uint16_t GetOriginalNetworkId() const { return original_network_id; }
    uint16_t GetTransportDescriptorsLength() const { return transport_descriptors_length; }

private:
    uint32_t transport_stream_id : 16;
    uint32_t original_network_id : 16;
    uint16_t transport_descriptors_length;
};

// The descriptor list base holds the bouquet descriptors.
class CBatSection : public CCrcSection, public CDescriptorList {
public:
    explicit CBatSection(const uint8_t* pSection);
    ~CBatSection() override;

    uint16_t GetBouquetDescriptorsLength() const { return bouquet_descriptors_length; }
    // As received; the transport stream loop runs up to the CRC_32 whatever it says.
    uint16_t GetTransportStreamLoopLength() const { return transport_stream_loop_length; }
    const std::vector<CBatTransportStream*>& GetTransportStreams() const { return m_transportStreams.Items(); }

private:
    uint32_t bouquet_descriptors_length : 12;
    uint32_t transport_stream_loop_length : 12;
    COwnedList<CBatTransportStream> m_transportStreams;
};

#pragma once
// The section layout that the network information and the bouquet association sections
// share: a first descriptor loop about the network or bouquet as a whole, then a loop of
// transport streams, each with its own descriptor loop.

#include <cstdint>
#include <memory>
#include <vector>

#include "sections/Descriptor.h"
#include "sections/EntryLoop.h"
#include "sections/OwnedList.h"
#include "sections/PackedWord.h"
#include "sections/Section.h"

// One entry of the transport stream loop; the descriptor list base holds its descriptors.
class CTransportStreamEntry : public CDescriptorList {
public:
    ~CTransportStreamEntry() override;

    uint16_t GetTransportStreamId() const { return transport_stream_id; }
    uint16_t GetOriginalNetworkId() const { return original_network_id; }
    uint16_t GetTransportDescriptorsLength() const { return transport_descriptors_length; }

protected:
    // From byte 0 of the entry; the reader ends where the section's transport stream loop ends.
    explicit CTransportStreamEntry(CByteReader entry);

private:
    uint32_t transport_stream_id : 16;
    uint32_t original_network_id : 16;
    uint16_t transport_descriptors_length;
};

// The descriptor list base holds the first loop's descriptors. TStream is the table's own
// entry class, built from a reader over the rest of the transport stream loop.
template <class TStream>
class CTransportStreamLoopSection : public CCrcSection, public CDescriptorList {
public:
    // As received; the transport stream loop runs up to the CRC_32 whatever it says.
    uint16_t GetTransportStreamLoopLength() const { return transport_stream_loop_length; }
    const CPooledVector<TStream*>& GetTransportStreams() const { return m_transportStreams.Items(); }

protected:
    explicit CTransportStreamLoopSection(const uint8_t* pSection);
    ~CTransportStreamLoopSection() override = default;

    // network_descriptors_length or bouquet_descriptors_length.
    uint16_t FirstDescriptorsLength() const { return first_descriptors_length; }

private:
    uint32_t first_descriptors_length : 12;
    uint32_t transport_stream_loop_length : 12;
    COwnedList<TStream> m_transportStreams;
};

template <class TStream>
CTransportStreamLoopSection<TStream>::CTransportStreamLoopSection(const uint8_t* pSection) : CCrcSection(pSection) {
    CByteReader body = Body(pSection);
    first_descriptors_length = CPackedWord::Read(body, 2).Field(4, 12);
    AddLoop(body.Sub(first_descriptors_length), kDvbContext);
    transport_stream_loop_length = CPackedWord::Read(body, 2).Field(4, 12);
    // An entry needs its six fixed bytes; its descriptor loop is cut at the CRC_32.
    ReadEntriesToCrc(body, 6, m_transportStreams, &CTransportStreamEntry::GetTransportDescriptorsLength);
}

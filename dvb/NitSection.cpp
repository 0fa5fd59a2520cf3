#include "dvb/NitSection.h"

#include <memory>

CNitTransportStream::CNitTransportStream(CByteReader entry) {
    transport_stream_id = entry.U16();
    original_network_id = entry.U16();
    transport_descriptors_length = entry.U16() & 0x0FFF;
    AddLoop(entry.Sub(transport_descriptors_length), kDvbContext);
}

CNitTransportStream::~CNitTransportStream() = default;

CNitSection::CNitSection(const uint8_t* pSection) : CCrcSection(pSection) {
    CByteReader body = Body(pSection);
    network_descriptors_length = body.U16() & 0x0FFF;
    AddLoop(body.Sub(network_descriptors_length), kDvbContext);
    transport_stream_loop_length = body.U16() & 0x0FFF;
    // An entry needs its six fixed bytes; its descriptor loop is cut at the CRC_32.
    while (body.Has(6)) {
        auto stream = std::make_unique<CNitTransportStream>(body);
        body.Skip(6u + stream->GetTransportDescriptorsLength());
        m_transportStreams.Append(std::move(stream));
    }
}

CNitSection::~CNitSection() = default;

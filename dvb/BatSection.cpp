#include "dvb/BatSection.h"

#include <memory>

CBatTransportStream::CBatTransportStream(CByteReader entry) {
    transport_stream_id = entry.U16();
    original_network_id = entry.U16();
    transport_descriptors_length = entry.U16() & 0x0FFF;
    AddLoop(entry.Sub(transport_descriptors_length), kDvbContext);
}

CBatTransportStream::~CBatTransportStream() = default;

CBatSection::CBatSection(const uint8_t* pSection) : CCrcSection(pSection) {
    CByteReader body = Body(pSection);
    bouquet_descriptors_length = body.U16() & 0x0FFF;
    AddLoop(body.Sub(bouquet_descriptors_length), kDvbContext);
    transport_stream_loop_length = body.U16() & 0x0FFF;
    // An entry needs its six fixed bytes; its descriptor loop is cut at the CRC_32.
    while (body.Has(6)) {
        auto stream = std::make_unique<CBatTransportStream>(body);
        body.Skip(6u + stream->GetTransportDescriptorsLength());
        m_transportStreams.Append(std::move(stream));
    }
}

CBatSection::~CBatSection() = default;

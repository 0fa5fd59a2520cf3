#include "dvb/TransportStreamLoop.h"

CTransportStreamEntry::CTransportStreamEntry(CByteReader entry) {
    transport_stream_id = entry.U16();
    original_network_id = entry.U16();
    transport_descriptors_length = entry.U16() & 0x0FFF;
    AddLoop(entry.Sub(transport_descriptors_length), kDvbContext);
}

CTransportStreamEntry::~CTransportStreamEntry() = default;

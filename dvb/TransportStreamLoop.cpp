/*
 * Reads a transport stream's six fixed bytes, then passes the next transport_descriptors_length
 * bytes to the descriptor list base.
 */
#include "dvb/TransportStreamLoop.h"

#include "sections/PackedWord.h"

CTransportStreamEntry::CTransportStreamEntry(CByteReader entry) {
    transport_stream_id = entry.U16();
    original_network_id = entry.U16();
    transport_descriptors_length = CPackedWord::Read(entry, 2).Field(4, 12);
    AddLoop(entry.Sub(transport_descriptors_length), kDvbContext);
}

CTransportStreamEntry::~CTransportStreamEntry() = default;

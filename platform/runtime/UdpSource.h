#pragma once
// The source for udp://[SOURCE@]ADDRESS:PORT[?interface=NAME] as input: a UDP receiver of
// a transport stream, with the output pin and interfaces of the file source
// (platform/runtime/FileSource.h) and ILiveSource (LiveSource.h).
//
// ADDRESS is an IPv4 address or a host name; a multicast group is joined (source-specific
// when SOURCE is given, on the interface NAME when given: a name such as eth0 or an IPv4
// address of it), any other address is bound as the local address (0.0.0.0 or an empty
// ADDRESS for all). Load opens the socket, so that a port in use or a bad address fails
// there with a text for the user.
//
// Each datagram holds whole 188-byte transport packets, after an RTP header or without
// one. An RTP header (version 2, payload type 33, or a dynamic type from 96) is stripped,
// with its CSRCs, extension and padding, and its sequence numbers count the datagrams lost
// on the way. The whole packets at the start of the payload are taken; a datagram without
// one is dropped and counted.
//
// Reception runs on a thread of its own from the moment the graph runs, into a bounded
// queue that the streaming thread delivers from; when the queue is full, the packets of a
// datagram are dropped and counted, and the socket is never left unread. The stream ends
// only after a packet limit (ILiveSource::SetPacketLimit) or when the graph stops.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/FilterInterfaces.h"
#include "platform/base/Guid.h"

inline constexpr CLSID CLSID_UdpSource = MakeGuid("{9A4F6B13-D2C8-4E07-8F5A-1B3E7C60D9A2}");

inline constexpr char kUdpScheme[] = "udp://";
// The queue between reception and delivery: over a second at 100 Mbit/s.
inline constexpr size_t kUdpQueueBytes = 16 * 1024 * 1024;
// The socket's receive buffer asked for.
inline constexpr int kUdpReceiveBuffer = 8 * 1024 * 1024;

// The parts of a udp:// address.
struct SUdpAddress {
    std::string source;     // empty for none
    std::string address;    // may be empty: all local addresses
    uint16_t port = 0;
    std::string interface;  // empty for the default
};
// False, with what is wrong in `error`, for a text that is no udp:// address.
bool ParseUdpAddress(const std::string& text, SUdpAddress& address, std::string& error);

// What a datagram holds, from its bytes: where the whole packets are, and the RTP header.
struct SUdpPayload {
    bool rtp = false;
    uint16_t sequence = 0;  // of the RTP header
    size_t offset = 0;      // of the first packet
    size_t packets = 0;     // whole packets from there; 0 for a datagram to drop
};
SUdpPayload ParseUdpDatagram(const uint8_t* data, size_t size);

// A new source with one reference.
HRESULT CreateUdpSource(IBaseFilter** ppFilter);

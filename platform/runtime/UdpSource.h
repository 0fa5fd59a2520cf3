#pragma once
// The source for udp://[SOURCE@]ADDRESS:PORT[?interface=NAME] as input: a UDP receiver of
// a transport stream, with the output pin and interfaces of the file source
// (platform/runtime/FileSource.h) and ILiveSource (LiveSource.h).
//
// ADDRESS is an IPv4 address or a host name; a multicast group is joined (source-specific
// when SOURCE is given, on the interface NAME when given: a name such as eth0 or an IPv4
// address of it), any other address is bound as the local address (0.0.0.0 or an empty
// ADDRESS for all). Load opens the socket, so that a port in use or a bad address fails
// there with a text for the user. Only a group's port is shared with other receivers
// (each gets every datagram); a unicast port that another socket holds is refused, since
// the two would split or steal each other's datagrams.
//
// Each datagram holds whole 188-byte transport packets, after an RTP header or without
// one. An RTP header (version 2, payload type 33, or a dynamic type from 96) is stripped,
// with its CSRCs, extension and padding, and its sequence numbers (CRtpSequence) count the
// datagrams lost, reordered or repeated on the way. The whole packets at the start of the
// payload are taken; a datagram without one is dropped and counted, and one with bytes
// left after its whole packets (a cut packet, or a packet without its sync byte) is
// counted as truncated, with the bytes left.
//
// Reception runs on a thread of its own from the moment the graph runs, into a bounded
// queue that the streaming thread delivers from; when the queue is full, the packets of a
// datagram are dropped and counted, and the socket is never left unread. The stream ends
// only after a packet limit (ILiveSource::SetPacketLimit) or when the graph stops.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/FilterInterfaces.h"
#include "platform/base/Guid.h"
#include "platform/runtime/LiveSource.h"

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
    size_t rest = 0;        // payload bytes after those packets, not taken (with packets only)
};
SUdpPayload ParseUdpDatagram(const uint8_t* data, size_t size);

// The RTP sequence numbers of the datagrams that carried transport packets, in the order
// of arrival, into the RTP counters of SLiveSourceStatistics:
// - a step forward of up to kMaxDropout counts the numbers skipped as lost;
// - a step back of up to kMaxMisorder behind the newest number is a late datagram: one
//   counted lost is taken back out of the losses, and it counts as reordered (so does one
//   from before the first number seen); one that arrived already counts as a duplicate;
// - any other step is a restart of the sender (or of its numbering) when the next
//   datagram goes on from it (by a step that the rules above take): the count starts
//   again from that number, and nothing counts as lost. Else that datagram was a stray
//   one, counted as reordered.
class CRtpSequence {
public:
    static constexpr int kMaxDropout = 3000;
    static constexpr int kMaxMisorder = 100;

    void Take(uint16_t sequence, SLiveSourceStatistics& statistics);
    void Reset();

private:
    enum EState : uint8_t { kUnknown, kMissing, kReceived };
    void Restart(uint16_t sequence);

    bool m_started = false;
    uint16_t m_next = 0;       // after the newest number
    bool m_farAway = false;    // the datagram before was far from the numbers so far...
    uint16_t m_farNext = 0;    // ...and this number would go on from it
    // What became of the numbers up to the newest, by their low byte: more than a late
    // datagram may lag.
    std::array<EState, 256> m_state{};
};

// A new source with one reference.
HRESULT CreateUdpSource(IBaseFilter** ppFilter);

#pragma once
// What the live sources (standard input, UDP) offer besides the file source's interfaces.
//
// Both sources expose IFileSourceFilter (Load takes "-" or a udp:// address) and
// IFileSourceInfo (GetProgress gives the bytes read and a total of 0: a live input has no
// size), and the output pin "Output" like the file source. They never seek: a run after a
// stop goes on with what the input delivers next.

#include <cstdint>

#include "platform/base/FilterInterfaces.h"
#include "platform/base/Guid.h"
#include "platform/base/Types.h"
#include "platform/base/Unknown.h"

inline constexpr IID IID_ILiveSource = MakeGuid("{6C1D7E52-3B8A-4F0E-9D21-5A7F3C0B8E14}");

// What a live source has taken in since it last left the stopped state. The RTP counts
// follow the sequence numbers of the datagrams that carried transport packets only.
struct SLiveSourceStatistics {
    uint64_t bytes = 0;               // input bytes taken in (for UDP: the transport packets' bytes)
    uint64_t datagrams = 0;           // datagrams received; 0 for standard input
    uint64_t rtpDatagrams = 0;        // of them, those whose transport packets came after an RTP header
    uint64_t rtpLosses = 0;           // RTP sequence numbers skipped that have not arrived (yet)
    uint64_t rtpReordered = 0;        // RTP datagrams late (after a later number) or stray
    uint64_t rtpDuplicates = 0;       // RTP datagrams whose number had already come
    uint64_t rtpRestarts = 0;         // jumps of the RTP sequence too far to be losses: the count began again
    uint64_t datagramsDropped = 0;    // datagrams that held no whole transport packet
    uint64_t datagramsTruncated = 0;  // datagrams with bytes left after their whole packets
    uint64_t bytesTruncated = 0;      // those bytes, not taken
    uint64_t packets = 0;             // whole transport packets taken in
    uint64_t packetsDropped = 0;      // packets lost because the queue to the streaming thread was full
    uint64_t bitRate = 0;             // bits per second, from the first byte taken in to the last
    double seconds = 0;               // from the first byte taken in to the last
};

// Callable from any thread.
struct ILiveSource : public IUnknown {
    STDMETHOD(GetLiveStatistics)(SLiveSourceStatistics* pStatistics) = 0;
    // The stream ends after this many transport packets (0: no limit). Takes effect when
    // the source next leaves the stopped state; ignored for a section file.
    STDMETHOD(SetPacketLimit)(uint64_t packets) = 0;
    // How long Load may wait for the head that shows the input's format, in seconds from
    // the call of Load (0: until the head is complete or the input ends). At the deadline,
    // or when a signal interrupts the wait, the format is found from what has come.
    STDMETHOD(SetLoadDeadline)(double seconds) = 0;

protected:
    ~ILiveSource() = default;
};

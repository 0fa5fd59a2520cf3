#pragma once
// The MPEG-2 demultiplexer filter that the host puts between a file source and the section
// filter, and the statistics interface that the host reads from it.
//
// Input pin "Input": MEDIATYPE_Stream with MEDIASUBTYPE_MPEG2_TRANSPORT (188-, 192- or
// 204-byte packets; the size is found from the data and sync is regained after garbage) or
// MEDIASUBTYPE_SectionFile (complete sections back to back).
//
// Output pins are made by IMpeg2Demultiplexer::CreateOutputPin; the filter starts with
// none. Each offers IMPEG2PIDMap:
// - MEDIA_MPEG2_PSI: one complete section per sample (sections of up to 4096 bytes), the
//   sample's actual length covering the section through its CRC_32;
// - MEDIA_ELEMENTARY_STREAM: the PID's PES payload, at most one transport packet's worth
//   per sample, the first bytes of each PES packet marked as a sync point.
// A PID may be mapped on several pins for the same content; each of them receives
// everything the PID carries. Mapping it for the other content while another pin holds it
// is refused (E_INVALIDARG) and changes nothing. Unmapping a PID that the pin does not map
// succeeds and does nothing.
// With section-file input the PID map is not used: every section goes, in file order, to
// every connected pin whose major type is MPEG-2 sections.
//
// Threads: samples arrive on the upstream streaming thread. Each transport packet is taken
// apart under the map lock; the sections and payload it completes are then delivered with
// no lock held, each to the pins that still map its PID at that moment. So MapPID and
// UnmapPID may be called from any thread, from inside a downstream Receive included; a PID
// mapped during a delivery takes effect from the next packet on. A delivery that has
// already passed that check may still arrive just after UnmapPID returns on another thread.
// (Every map change moves a generation count on; while it stands still, the pins found for
// the PID before are known to be the ones, and the check takes no lock.)
//
// DeleteOutputPin disconnects the pin (which needs the filter stopped when it is
// connected) and removes it from the filter's pins; the object itself lives on until the
// filter is destroyed, so that references to it that callers still hold stay valid.

#include <cstdint>

#include "platform/base/FilterInterfaces.h"
#include "platform/base/Guid.h"
#include "platform/base/MediaTypes.h"
#include "platform/base/Mpeg2Interfaces.h"
#include "platform/base/Types.h"
#include "platform/base/Unknown.h"

// A section file as a stream subtype: complete sections back to back, each with its own
// header, section_length bytes after it and, for long sections, its CRC_32.
inline constexpr GUID MEDIASUBTYPE_SectionFile = MakeGuid("{0A28A368-31E6-4F07-B663-69DD301178B7}");

inline constexpr IID IID_IDemuxStatistics = MakeGuid("{4DEB4AAD-A2F8-4114-9A58-6ADFCB629AF1}");

// What the demultiplexer has seen since the filter last left the stopped state.
struct SDemuxStatistics {
    uint64_t packetsRead = 0;           // transport packets taken from the input
    uint64_t bytesSkipped = 0;          // input bytes outside any packet or section (sync hunt, garbage)
    uint64_t packetsDropped = 0;        // packets begun in step but cut short (their bytes are skipped)
    uint32_t packetSize = 0;            // 188, 192 or 204 once found; 0 before, and for section files
    uint64_t errorPackets = 0;          // packets with transport_error_indicator set
    uint64_t continuityGaps = 0;        // continuity_counter jumps on mapped PIDs
    uint64_t sectionsDelivered = 0;     // section samples handed to output pins (one per pin)
    uint64_t sectionsDropped = 0;       // all of the four below
    uint64_t sectionsDroppedGap = 0;    // partial section cut by a continuity gap
    uint64_t sectionsDroppedError = 0;  // cut by an error-flagged or damaged packet
    uint64_t sectionsDroppedOverrun = 0;  // ran past the next section start
    uint64_t sectionsDroppedInvalid = 0;  // section_length beyond 4096 bytes, bad pointer_field, damaged file
    uint64_t pesPackets = 0;            // PES packets started on elementary-stream PIDs
    uint64_t pesBytes = 0;              // PES payload bytes taken out
};

// Read by the host for its counts and progress line; callable from any thread.
struct IDemuxStatistics : public IUnknown {
    STDMETHOD(GetStatistics)(SDemuxStatistics* pStatistics) = 0;
};

// A new demultiplexer (CLSID_MPEG2Demultiplexer) with one reference.
HRESULT CreateMpeg2Demultiplexer(IBaseFilter** ppFilter);

#pragma once
// The demultiplexer's core: takes 188-byte packets one at a time and, for the PIDs mapped
// on it, reassembles sections (PSI PIDs) or extracts the PES payload (elementary-stream
// PIDs), handing the results to a sink.
//
// Pure code: no COM, no threads, no locks. One thread pushes packets; the sink runs on it.
//
// The sink may map and unmap PIDs from inside a delivery, the delivering PID included:
// the PID states live in a fixed table of 8192 entries, section buffers are pooled and
// never freed while the core lives, and after each delivery the core looks at the PID's
// mapping again before it reads on in the packet. Unmapping the delivering PID ends the
// packet for it; unmapping and mapping it again picks up at the next section of the same
// packet. Other PIDs are not touched by the packet in hand.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/runtime/TsPackets.h"

// What a PID is mapped for.
enum class ETsPidMode : uint8_t {
    None = 0,
    ElementaryStream = 1,  // the PES payload bytes
    Psi = 2,               // complete sections
};

// The longest section that a PID may carry: 3 header bytes and a section_length of 4093.
inline constexpr size_t kTsMaxSectionSize = 4096;

// The size of a section, header and CRC_32 included, from its first three bytes.
inline size_t TsSectionSize(const uint8_t* header) {
    return 3 + ((static_cast<size_t>(header[1] & 0x0F) << 8) | header[2]);
}

class ITsDemuxSink {
public:
    // One complete section: `section` points at its table_id and `length` covers it
    // through its last byte (its CRC_32, when it has one, is not checked here). The bytes
    // stay as they are until the next packet is pushed: a sink may hand them on after
    // PushPacket has returned.
    virtual void OnSection(uint16_t pid, const uint8_t* section, size_t length) = 0;

    // Payload bytes of an elementary-stream PID, in stream order, at most one call per
    // packet. `pesStart` is true for the first bytes of a new PES packet. They lie in the
    // packet pushed.
    virtual void OnPesPayload(uint16_t pid, const uint8_t* data, size_t length, bool pesStart) = 0;

protected:
    ~ITsDemuxSink() = default;
};

struct STsDemuxCounters {
    uint64_t packets = 0;              // every packet pushed
    uint64_t errorPackets = 0;         // transport_error_indicator set, on any PID
    uint64_t duplicatePackets = 0;     // repeated packets (same continuity_counter) ignored, mapped PIDs
    uint64_t continuityGaps = 0;       // continuity_counter jumps, mapped PIDs
    uint64_t sectionsDelivered = 0;
    uint64_t sectionsDroppedGap = 0;      // partial section cut by a continuity gap
    uint64_t sectionsDroppedError = 0;    // cut by a packet with transport_error_indicator or a bad adaptation field
    uint64_t sectionsDroppedOverrun = 0;  // its section_length ran past the next unit start
    uint64_t sectionsDroppedInvalid = 0;  // section_length beyond 4093, or pointer_field past the packet
    uint64_t pesPackets = 0;              // PES packets started on elementary-stream PIDs
    uint64_t pesPacketsCut = 0;           // of those, cut short by a gap, an error or a bad header
    uint64_t pesBytes = 0;                // payload bytes delivered

    uint64_t SectionsDropped() const {
        return sectionsDroppedGap + sectionsDroppedError + sectionsDroppedOverrun + sectionsDroppedInvalid;
    }
};

class CTsDemuxCore {
public:
    explicit CTsDemuxCore(ITsDemuxSink* sink = nullptr);
    ~CTsDemuxCore();
    CTsDemuxCore(const CTsDemuxCore&) = delete;
    CTsDemuxCore& operator=(const CTsDemuxCore&) = delete;

    void SetSink(ITsDemuxSink* sink) { m_sink = sink; }

    // Maps a PID (below 8192) for sections or for its PES payload. Mapping a PID again for
    // the same use changes nothing; for the other use it starts that afresh. False for a
    // PID out of range or ETsPidMode::None.
    bool MapPid(uint16_t pid, ETsPidMode mode);
    // False when the PID was not mapped. A partial section or PES packet is dropped
    // without being counted as lost.
    bool UnmapPid(uint16_t pid);
    ETsPidMode GetPidMode(uint16_t pid) const;

    // One 188-byte packet (starting with its sync byte). Calls from inside the sink are
    // ignored. True when the packet belonged to a mapped PID (only then can the sink have
    // been called).
    bool PushPacket(const uint8_t* packet) {
        if (m_inPacket) return false;
        // Most packets belong to PIDs nobody mapped: counted and passed over here.
        ++m_counters.packets;
        const bool error = (packet[1] & 0x80) != 0;
        if (error) ++m_counters.errorPackets;
        const uint16_t pid = static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
        if (m_modes[pid] == ETsPidMode::None) return false;
        PushMapped(m_pids[pid], pid, packet, error);
        return true;
    }

    // Up to `count` units one `stride` apart from `first` (a run from
    // CTsPacketScanner::FeedRuns), each taken as PushPacket would take it while its sync
    // byte is in place; the first unit without it ends the run. After each packet of a
    // mapped PID, `afterMapped()` runs (the sink may have been called; the counters are up
    // to date there) and returns whether to go on; false ends the run after that packet.
    // Returns how many packets were taken. Calls from inside the sink take none and
    // return 0.
    template <class F>
    size_t PushPackets(const uint8_t* first, size_t count, size_t stride, F&& afterMapped) {
        if (m_inPacket) return 0;
        if (stride == kTsPacketSize) return PushRun<kTsPacketSize>(first, count, stride, afterMapped);
        return PushRun<0>(first, count, stride, afterMapped);
    }

    // Forgets every partial section and PES packet and the continuity counters, keeping
    // the map (a flush, a new stream).
    void Discontinue();

    const STsDemuxCounters& GetCounters() const { return m_counters; }
    void ResetCounters() { m_counters = STsDemuxCounters(); }

private:
    struct SPidState {
        uint8_t* buffer = nullptr;  // kTsMaxSectionSize bytes from the pool while mapped
        uint32_t pesRemaining = 0;  // payload bytes left when the PES packet gives its length
        uint16_t have = 0;          // bytes in buffer
        uint16_t need = 0;          // PSI: the section's size once its header is in, 0 before
        ETsPidMode mode = ETsPidMode::None;
        int8_t lastCc = -1;         // -1: none yet
        bool duplicateSeen = false;
        bool collecting = false;    // PSI: a section in progress; PES: its header in progress
        bool pesActive = false;     // PES: payload bytes flow
        bool pesBounded = false;
        bool pesFirst = false;      // PES: the next payload bytes start the packet
    };

    // PushPackets with the stride known when compiled (kStride != 0) or as given.
    template <size_t kStride, class F>
    size_t PushRun(const uint8_t* first, size_t count, size_t givenStride, F& afterMapped) {
        const size_t stride = kStride != 0 ? kStride : givenStride;
        // The packets of PIDs nobody mapped are counted here, in locals, and passed over.
        const ETsPidMode* const modes = m_modes.get();
        const uint8_t* const end = first + count * stride;
        uint64_t errors = 0;
        const uint8_t* counted = first;  // the packets before it are in the counters
        const uint8_t* packet = first;
        for (; packet != end; packet += stride) {
            if (packet[0] != kTsSyncByte) [[unlikely]] break;
            __builtin_prefetch(packet + CTsPacketScanner::kPrefetchDistance);
            // transport_error_indicator and the PID: one look in m_modes, which answers
            // kErrorMark for every packet with the indicator set.
            const size_t key = ((static_cast<size_t>(packet[1]) << 8) | packet[2]) & kModeKeyMask;
            if (modes[key] == ETsPidMode::None) [[likely]] continue;
            const bool error = key >= kErrorKeys;
            const uint16_t pid = static_cast<uint16_t>(key & 0x1FFF);
            if (error) {
                ++errors;
                if (modes[pid] == ETsPidMode::None) continue;
            }
            const uint8_t* const next = packet + stride;
            m_counters.packets += static_cast<size_t>(next - counted) / stride;
            m_counters.errorPackets += errors;
            counted = next;
            errors = 0;
            PushMapped(m_pids[pid], pid, packet, error);
            if (!afterMapped()) return static_cast<size_t>(next - first) / stride;
        }
        m_counters.packets += static_cast<size_t>(packet - counted) / stride;
        m_counters.errorPackets += errors;
        return static_cast<size_t>(packet - first) / stride;
    }

    void PushMapped(SPidState& s, uint16_t pid, const uint8_t* packet, bool error);
    void ResetState(SPidState& s);
    void DropPartial(SPidState& s, uint64_t& sectionCounter);
    void PushPsi(SPidState& s, uint16_t pid, bool unitStart, const uint8_t* payload, size_t size);
    void PushPes(SPidState& s, uint16_t pid, bool unitStart, const uint8_t* payload, size_t size);
    // Copies section bytes into the PID's buffer; returns how many it took. Marks the
    // section invalid through `invalid` when its header gives more than kTsMaxSectionSize.
    size_t AppendSection(SPidState& s, const uint8_t* data, size_t size, bool& invalid);
    // Hands a section over. False when the PID is no longer mapped for sections afterwards.
    bool Deliver(SPidState& s, uint16_t pid, const uint8_t* section, size_t length);

    ITsDemuxSink* m_sink;
    std::unique_ptr<SPidState[]> m_pids;
    // Looked up by the packet's second and third bytes without payload_unit_start_indicator
    // and transport_priority: below kErrorKeys each PID's mode as in m_pids, packed so that
    // the look at a packet touches one byte of an 8 KiB part; from kErrorKeys on (the
    // indicator set, which the packets of a sane stream never touch) kErrorMark.
    static constexpr size_t kModeKeyMask = 0x9FFF;
    static constexpr size_t kErrorKeys = 0x8000;
    static constexpr ETsPidMode kErrorMark = static_cast<ETsPidMode>(0xFF);
    std::unique_ptr<ETsPidMode[]> m_modes;
    std::vector<std::unique_ptr<uint8_t[]>> m_buffers;  // every buffer ever made
    std::vector<uint8_t*> m_freeBuffers;
    // Takes the place of a PID's buffer when a section that the buffer completed was
    // delivered and the same packet starts the next one, which then goes into this one.
    uint8_t* m_spare = nullptr;
    STsDemuxCounters m_counters;
    int8_t m_packetCc = 0;      // continuity_counter of the packet in hand
    bool m_inPacket = false;
};

#pragma once
// Transport stream packets: the fixed header, the packet size found from the data, and a
// scanner that cuts a byte stream, fed in chunks of any size, into 188-byte packets.
//
// Pure code: no COM, no threads, no locks. The demultiplexer filter wraps it.

#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr size_t kTsPacketSize = 188;
inline constexpr size_t kTsHeaderSize = 4;
inline constexpr uint8_t kTsSyncByte = 0x47;
inline constexpr unsigned kTsPidCount = 8192;
inline constexpr uint16_t kTsNullPid = 0x1FFF;

// A view of one 188-byte packet; the bytes stay the caller's.
class CTsPacket {
public:
    explicit CTsPacket(const uint8_t* packet) : m_p(packet) {}

    const uint8_t* Data() const { return m_p; }
    bool GetTransportErrorIndicator() const { return (m_p[1] & 0x80) != 0; }
    bool GetPayloadUnitStartIndicator() const { return (m_p[1] & 0x40) != 0; }
    uint16_t GetPid() const { return static_cast<uint16_t>(((m_p[1] & 0x1F) << 8) | m_p[2]); }
    uint8_t GetAdaptationFieldControl() const { return static_cast<uint8_t>((m_p[3] >> 4) & 0x3); }
    uint8_t GetContinuityCounter() const { return static_cast<uint8_t>(m_p[3] & 0x0F); }
    bool HasAdaptationField() const { return (m_p[3] & 0x20) != 0; }
    bool HasPayload() const { return (m_p[3] & 0x10) != 0; }

    // Where the payload lies. False when the packet carries none (adaptation_field_control
    // 0 or 2) or when its adaptation_field_length leaves no room for one (more than 182
    // with a payload): such a packet is damaged and its payload must not be used.
    bool GetPayload(const uint8_t*& payload, size_t& size) const {
        switch (GetAdaptationFieldControl()) {
        case 1:
            payload = m_p + 4;
            size = kTsPacketSize - 4;
            return true;
        case 3: {
            size_t length = m_p[4];
            if (length > kTsPacketSize - 6) return false;
            payload = m_p + 5 + length;
            size = kTsPacketSize - 5 - length;
            return true;
        }
        default:
            return false;
        }
    }

    // True for adaptation_field_control 3 with an adaptation_field_length that cannot be.
    bool HasBadAdaptationField() const {
        return GetAdaptationFieldControl() == 3 && m_p[4] > kTsPacketSize - 6;
    }

private:
    const uint8_t* m_p;
};

// How a stream lays its packets out: 188 bytes; 192 with a 4-byte timestamp before the
// sync byte; 204 with 16 bytes after the packet.
struct STsFormat {
    size_t packetSize = 0;   // 188, 192 or 204; 0 when the data is no transport stream
    size_t syncOffset = 0;   // where the sync byte sits in a packet unit: 4 for 192, else 0
    size_t firstPacket = 0;  // offset in the data of the first packet unit found

    bool IsTransportStream() const { return packetSize != 0; }
};

// The sync byte's offset inside a unit of this size.
constexpr size_t TsSyncOffset(size_t packetSize) { return packetSize == 192 ? 4 : 0; }

// Where the first packet unit may start, and how many sync bytes in a row make a
// transport stream, unless a caller says otherwise.
inline constexpr size_t kTsSearchWindow = 65536;
inline constexpr size_t kTsRunLength = 5;

// Finds the packet size from the start of the data: the first offset, within the first
// `searchWindow` bytes, where `runLength` sync bytes follow one another at one of the
// three strides. Data too short for that run is accepted when its units, the first one
// starting within the first unit's length, all hold their sync byte up to the end and
// there are at least two of them, or the data is exactly one unit.
// Anything else (a section file, text) is no transport stream.
STsFormat DetectTsFormat(const uint8_t* data, size_t size, size_t searchWindow = kTsSearchWindow,
                         size_t runLength = kTsRunLength);

// The amounts with which a reader decides the packet layout from what it has of a stream
// so far; the decision is ProbeTsFormat's.
struct STsProbe {
    size_t searchWindow = kTsSearchWindow;  // as for DetectTsFormat (SIZE_MAX: anywhere in the data)
    size_t runLength = kTsRunLength;
    // Before the end of the input, less than `minimum` bytes decide nothing, unless they
    // are at least `earlyUnits` 204-byte units' worth and form a clean run of whole units,
    // each with its sync byte, from the very first byte on (0: no such early decision).
    size_t minimum = 0;
    size_t earlyUnits = 0;
    // Before the end of the input, data without a packet run decides nothing yet while it
    // is shorter than this (0: it decides at once that there is no transport stream).
    size_t limit = 0;
};

// How a reader of a stream as it comes (the demultiplexer, which finds the size again from
// what arrives after the source looked at its own head, and the monitor) decides its packet
// size: once 16 KiB are at hand (or the input ends), by a packet run starting anywhere in
// them. A slow input may take long to bring that much: what came decides as soon as it
// holds 16 units of the largest size (3264 bytes) and is a clean run of whole units, every
// one with its sync byte from the first byte on. With no packet run in 1 MiB (or by the end
// of the input) the size is taken as 188.
inline constexpr STsProbe kStreamPacketSizeProbe{
    .searchWindow = SIZE_MAX,
    .runLength = kTsRunLength,
    .minimum = 16 * 1024,
    .earlyUnits = 16,
    .limit = 1024 * 1024,
};

// Decides the packet layout of `data`, the first `size` bytes of a stream; `ended` when the
// stream ends there. False when, by the probe's amounts, more data must come first; true
// with `format` set, which may then be no transport stream.
bool ProbeTsFormat(const uint8_t* data, size_t size, bool ended, const STsProbe& probe, STsFormat& format);

// How many of the `count` packets one `stride` apart from `first` are in step, from the one
// at `from` on, which is known to be: the run ends before the first without its sync byte.
inline size_t TsPacketsInStep(const uint8_t* first, size_t from, size_t count, size_t stride) {
    size_t n = from;
    while (n < count && first[n * stride] == kTsSyncByte) ++n;
    return n;
}

// For 192-byte units: where the sync byte is, given a sync byte at `sync` that the unit
// after it bears out. A time stamp may begin with 0x47 for many units in a row (for about
// 0.6 s in every 40 s with copy-permission bits 01), and its second byte for a few
// milliseconds: 4 or 3 bytes before the real sync byte. Counted over `units` units, the
// later of the candidates is taken unless clearly fewer units bear it out (a real packet's
// fourth byte is never 0x47, its fifth is in one unit in 256). SIZE_MAX when the data ends
// before `units` units (and `ended` is false).
inline size_t TsSyncAfterStamp(const uint8_t* data, size_t size, size_t sync, size_t units, bool ended) {
    constexpr size_t kUnit = 192;
    size_t have = size > sync + 4 ? (size - sync - 5) / kUnit + 1 : 0;  // units whose fifth byte is at hand
    if (have < units && !ended) return SIZE_MAX;
    if (have > units) have = units;
    size_t hits = 0, hits3 = 0, hits4 = 0;
    for (size_t k = 0; k < have; ++k) {
        const uint8_t* unit = data + sync + k * kUnit;
        hits += unit[0] == kTsSyncByte ? 1 : 0;
        hits3 += unit[3] == kTsSyncByte ? 1 : 0;
        hits4 += unit[4] == kTsSyncByte ? 1 : 0;
    }
    if (hits4 != 0 && 4 * hits4 >= 3 * hits) return sync + 4;
    if (hits3 != 0 && 4 * hits3 >= 3 * hits) return sync + 3;
    return sync;
}

// Cuts a byte stream into packets. Feed the bytes in chunks of any size; every complete
// 188-byte packet is handed to `onPacket(const uint8_t* packet)`, in order, with a pointer
// that is valid for the call only (into the chunk, or into the scanner's own copy for a
// packet that straddles two chunks). No allocation, no virtual call.
//
// Sync: a sync byte starts a packet only when another sync byte follows one unit later
// (or the stream ends before that), while in step as when hunting. In step, a unit whose
// successor is out of step is a false start when a sync byte inside it is confirmed so (a
// stray 0x47 before a packet, a packet cut short): the stream goes on from that sync byte;
// else the unit is taken, and the scanner hunts from its end. The bytes passed over,
// outside the units' own timestamp and trailing bytes, count as skipped, and the packets
// they stood for as dropped. Call Finish at the end of the stream to hand
// over a last packet that could not yet be confirmed and to count a trailing partial
// packet as skipped.
class CTsPacketScanner {
public:
    explicit CTsPacketScanner(size_t packetSize = kTsPacketSize) { SetPacketSize(packetSize); }

    // 188, 192 or 204 (anything else is taken as 188). Restarts the hunt for sync.
    void SetPacketSize(size_t packetSize) {
        m_stride = (packetSize == 192 || packetSize == 204) ? packetSize : kTsPacketSize;
        m_syncOffset = TsSyncOffset(m_stride);
        m_synced = false;
        m_carryLen = 0;
        m_lastUnitEnd = m_fed;
        m_carryBase = m_fed;
    }
    size_t GetPacketSize() const { return m_stride; }

    // A consumer of runs that hands onPacket one packet at a time, each while its sync byte
    // is in place.
    template <class F>
    static auto PacketByPacket(F& onPacket) {
        return [&onPacket](const uint8_t* first, size_t count, size_t stride) {
            size_t n = 0;
            do {
                onPacket(static_cast<const uint8_t*>(first + n * stride));
                ++n;
            } while (n < count && first[n * stride] == kTsSyncByte);
            return n;
        };
    }

    template <class F>
    void Feed(const uint8_t* data, size_t size, F&& onPacket) {
        FeedRuns(data, size, PacketByPacket(onPacket));
    }

    // As Feed, but hands the packets over in runs, so that the look at each sync byte and
    // the work on the packet are one pass: `onRun(const uint8_t* first, size_t count,
    // size_t stride)` gets up to `count` units (at most kMaxRun, all within the bytes at
    // hand) one `stride` apart from `first`, whose packet is in step. It takes them in
    // order, each while its sync byte is where the size puts it, and returns how many it
    // took (at least the first, as TsPacketsInStep counts them); the first unit without
    // its sync byte ends the run, and the scanner hunts from there. Every packet comes in
    // exactly one run, in stream order; the pointers are valid for the call only.
    static constexpr size_t kMaxRun = 64;
    // How far ahead of the packet in hand a consumer of runs may ask for the bytes to be
    // brought into the cache (a hint: it reads nothing).
    static constexpr size_t kPrefetchDistance = 16 * kTsPacketSize;
    template <class F>
    void FeedRuns(const uint8_t* data, size_t size, F&& onRun) {
        if (m_carryLen != 0) {
            size_t old = m_carryLen;
            size_t take = size < kCarryCapacity - old ? size : kCarryCapacity - old;
            std::memcpy(m_carry + old, data, take);
            m_carryLen += take;
            size_t used = Process(m_carry, m_carryLen, m_carryBase, false, onRun);
            if (used < old) {
                // Still short of bytes: then every byte of the chunk fitted in the carry.
                std::memmove(m_carry, m_carry + used, m_carryLen - used);
                m_carryLen -= used;
                m_carryBase += used;
                m_fed += size;
                return;
            }
            m_carryLen = 0;
            size_t fromChunk = used - old;  // bytes of the chunk already handled
            data += fromChunk;
            size -= fromChunk;
            m_fed += fromChunk;
        }
        size_t used = Process(data, size, m_fed, false, onRun);
        m_carryLen = size - used;
        std::memcpy(m_carry, data + used, m_carryLen);
        m_carryBase = m_fed + used;
        m_fed += size;
    }

    // The end of the stream: a last packet that could not be confirmed yet is handed over;
    // the bytes that form no packet are counted as skipped. The next Feed starts a new hunt.
    template <class F>
    void Finish(F&& onPacket) {
        auto onRun = PacketByPacket(onPacket);
        size_t used = Process(m_carry, m_carryLen, m_carryBase, true, onRun);
        (void)used;
        if (m_fed > m_lastUnitEnd) Skip(m_fed - m_lastUnitEnd);
        m_carryLen = 0;
        m_carryBase = m_fed;
        m_lastUnitEnd = m_fed;
        m_synced = false;
    }

    // Clears the counters and the position; keeps the packet size.
    void Reset() {
        m_packets = m_skipped = m_dropped = m_syncLosses = m_fed = 0;
        SetPacketSize(m_stride);
    }

    uint64_t GetPacketCount() const { return m_packets; }
    uint64_t GetSkippedBytes() const { return m_skipped; }
    // The packets that the skipped bytes stood for: each stretch of skipped bytes that could
    // hold a packet header counts as one packet, or as the whole units it spans when it
    // spans more (a packet cut short or without its sync byte, a partial packet at either
    // end of the stream, garbage); fewer bytes are stray bytes and count as none.
    uint64_t GetDroppedPackets() const { return m_dropped; }
    // How often the scanner fell out of step after having been in step.
    uint64_t GetSyncLossCount() const { return m_syncLosses; }
    bool IsSynced() const { return m_synced; }

private:
    static constexpr size_t kMaxStride = 204;
    // How many units tell a 192-byte unit's sync byte from a time stamp's bytes.
    static constexpr size_t kStampUnits = 8;
    // The most that a decision needs from where it is taken: whether a unit whose successor
    // is out of step holds a confirmed sync byte, two units; for 192-byte units, one more
    // unit and kStampUnits units from there. Twice that guarantees progress on every top-up.
    static constexpr size_t kMostNeeded = (kStampUnits + 1) * kMaxStride + 8;
    static constexpr size_t kCarryCapacity = 2 * kMostNeeded;

    // Counts bytes passed over, and the packets they stood for.
    void Skip(uint64_t bytes) {
        m_skipped += bytes;
        if (bytes >= kTsHeaderSize) m_dropped += bytes / m_stride != 0 ? bytes / m_stride : 1;
    }

    // Handles what it can of buf[0, len), whose first byte is at stream offset `base`;
    // returns the bytes used. Stops early only when the next step needs bytes beyond len
    // (and `final` is false).
    template <class F>
    size_t Process(const uint8_t* buf, size_t len, uint64_t base, bool final, F& onRun) {
        size_t pos = 0;  // in step: the sync byte of the next unit; hunting: where to look on
        for (;;) {
            if (m_synced) {
                size_t at = pos;
                if (len < at + kTsPacketSize) return final ? len : pos;
                if (buf[at] == kTsSyncByte) {
                    // Runs of units in step, with the scanner's state in locals: onRun sees
                    // none of it, and it is written back once the runs end. A unit goes into
                    // a run only when the next unit's sync byte confirms it. A unit out of
                    // step inside a run would put every later sync byte out of place, the
                    // last two of the run too: when those and the first unit's successor are
                    // in place, onRun's own look at each sync byte is all the run needs (a
                    // damaged sync byte in it ends it there); else the run is cut to the
                    // units confirmed one by one.
                    const size_t stride = m_stride;
                    uint64_t packets = 0;
                    for (;;) {
                        size_t most = (len - 1 - at) / stride;  // units whose successor's sync byte is at hand
                        if (most > kMaxRun) most = kMaxRun;
                        if (most == 0) break;
                        const uint8_t* const first = buf + at;
                        const bool inStep = first[stride] == kTsSyncByte && first[most * stride] == kTsSyncByte &&
                                            first[(most - 1) * stride] == kTsSyncByte;
                        const size_t run = inStep ? most : TsPacketsInStep(first + stride, 0, most, stride);
                        if (run == 0) break;
                        const size_t count = onRun(static_cast<const uint8_t*>(buf + at), run, stride);
                        packets += count;
                        at += count * stride;
                        if (count < run) break;
                    }
                    m_packets += packets;
                    // The units taken end where the unit at `at` begins.
                    m_lastUnitEnd = base + at - m_syncOffset;
                    pos = at;
                    if (buf[at] != kTsSyncByte) {
                        // A unit that lost its sync byte in a run that is in step after it:
                        // hunt from here.
                        m_synced = false;
                        ++m_syncLosses;
                        continue;
                    }
                    // The unit at `at` is not confirmed.
                    if (at + stride >= len) {
                        // The next sync byte is not at hand: wait for it, or, at the end of the
                        // stream, hand over the last unit if it is whole.
                        if (!final) return pos;
                        if (len - at < kTsPacketSize) return len;
                        onRun(static_cast<const uint8_t*>(buf + at), 1, stride);
                        ++m_packets;
                        m_lastUnitEnd += stride;
                        return len;
                    }
                    // The next unit's sync byte is not where the size puts it. A sync byte
                    // inside this unit that the ones one and two units after it confirm
                    // shows the unit for a false start (a stray sync byte before a packet,
                    // or a packet cut short): then it is passed over and the stream goes on
                    // from there. (Two, as a unit in step is given up on the word of it.)
                    size_t restart = 0;
                    for (size_t x = at + 1; x < at + stride; ++x) {
                        if (buf[x] != kTsSyncByte) continue;
                        if (x + 2 * stride < len) {
                            if (buf[x + stride] != kTsSyncByte || buf[x + 2 * stride] != kTsSyncByte) continue;
                        } else if (!final) {
                            return pos;  // its confirmation is not at hand yet
                        } else {
                            // The end of the stream: what there is of it confirms.
                            if (x + stride < len && buf[x + stride] != kTsSyncByte) continue;
                            if (len - x < kTsPacketSize) break;
                        }
                        restart = m_stride == 192 ? TsSyncAfterStamp(buf, len, x, kStampUnits, final) : x;
                        if (restart == SIZE_MAX) return pos;
                        break;
                    }
                    // (A unit handed over is counted before the loss of step after it, so
                    // that a consumer that reads the counts sees the loss with its bytes.)
                    if (restart != 0 && restart - m_syncOffset < at + kTsPacketSize) {
                        ++m_syncLosses;
                        Skip(restart - at);
                        m_lastUnitEnd += restart - at;
                        pos = restart;
                        continue;
                    }
                    if (restart != 0) {
                        // The sync byte lies past this unit's packet, which is whole: the
                        // stream goes on from it after the packet.
                        onRun(static_cast<const uint8_t*>(buf + at), 1, stride);
                        ++m_packets;
                        ++m_syncLosses;
                        m_lastUnitEnd += stride;
                        const uint64_t unitStart = base + restart - m_syncOffset;
                        if (unitStart > m_lastUnitEnd) Skip(unitStart - m_lastUnitEnd);
                        m_lastUnitEnd = unitStart;
                        pos = restart;
                        continue;
                    }
                    // Nothing inside it says otherwise: the unit is in step with the one
                    // before it, and the next one lost its sync byte. Hunt from its end.
                    onRun(static_cast<const uint8_t*>(buf + at), 1, stride);
                    ++m_packets;
                    ++m_syncLosses;
                    m_lastUnitEnd += stride;
                    m_synced = false;
                    pos = at + kTsPacketSize;
                    continue;
                }
                m_synced = false;
                ++m_syncLosses;
                // Hunt from the end of the last packet: its trailing bytes may be damaged too.
            }
            // Hunting.
            const void* hit = pos < len ? std::memchr(buf + pos, kTsSyncByte, len - pos) : nullptr;
            if (hit == nullptr) return len;
            pos = static_cast<size_t>(static_cast<const uint8_t*>(hit) - buf);
            size_t confirm = pos + m_stride;
            if (confirm >= len) {
                if (!final) return pos;
                if (len - pos < kTsPacketSize) return len;
            } else if (buf[confirm] != kTsSyncByte) {
                ++pos;
                continue;
            }
            if (m_stride == 192) {
                const size_t sync = TsSyncAfterStamp(buf, len, pos, kStampUnits, final);
                if (sync == SIZE_MAX) return pos;
                pos = sync;
            }
            // In step at `pos`: what lies between the last unit and this one was skipped.
            uint64_t unitStart = base + pos;
            unitStart = unitStart >= m_syncOffset ? unitStart - m_syncOffset : 0;
            if (unitStart > m_lastUnitEnd) Skip(unitStart - m_lastUnitEnd);
            m_lastUnitEnd = unitStart;
            m_synced = true;
        }
    }

    size_t m_stride = kTsPacketSize;
    size_t m_syncOffset = 0;
    bool m_synced = false;
    uint64_t m_fed = 0;           // stream offset of the end of what was fed
    uint64_t m_lastUnitEnd = 0;   // stream offset of the end of the last unit, or where counting resumes
    uint64_t m_carryBase = 0;     // stream offset of m_carry[0]
    size_t m_carryLen = 0;
    uint64_t m_packets = 0;
    uint64_t m_skipped = 0;
    uint64_t m_dropped = 0;
    uint64_t m_syncLosses = 0;
    uint8_t m_carry[kCarryCapacity];
};

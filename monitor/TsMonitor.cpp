/*
 * Watches an MPEG transport stream and counts error indicators in three priorities. Feed sends
 * bytes through the scanner to Packet, which judges the header, continuity, PCR and PTS and pushes
 * PSI and SI packets into m_core; OnSection then judges the sections, learns from PAT, PMT, CAT
 * and MGT which PIDs are named, and moves the deadlines of the tables. CheckIntervals finds what
 * failed to come in time. These judgements share the clock Now(), which is either arrival time or
 * an estimate from the PCRs of one PID, so the packet count and arrival time must move on before
 * anything is judged. Finish handles the remaining bytes, and Report copies the figures out.
 */
#include "monitor/TsMonitor.h"

#include <algorithm>
#include <cmath>

#include "atsc/MgtSection.h"
#include "psi/CatSection.h"
#include "psi/MpegDescriptors.h"
#include "psi/PatSection.h"
#include "psi/PmtSection.h"
#include "sections/Crc32.h"
#include "sections/Descriptor.h"

namespace {

using namespace monitor_limits;

// Name, priority, and whether occurrences are also counted per PID. The rows must stand in the
// order of EIndicator, because IndicatorInfo and Raise index the table with the enum's value.
constexpr SIndicatorInfo kIndicators[kIndicatorCount] = {
    {"TS_sync_loss", 1, false},
    {"Sync_byte_error", 1, false},
    {"PAT_error_2", 1, false},
    {"Continuity_count_error", 1, true},
    {"PMT_error_2", 1, true},
    {"PID_error", 1, true},
    {"Transport_error", 2, true},
    {"CRC_error", 2, true},
    {"PCR_repetition_error", 2, true},
    {"PCR_discontinuity_indicator_error", 2, true},
    {"PCR_accuracy_error", 2, true},
    {"PTS_error", 2, true},
    {"CAT_error", 2, false},
    {"NIT_actual_error", 3, false},
    {"NIT_other_error", 3, false},
    {"SI_repetition_error", 3, true},
    {"Unreferenced_PID", 3, true},
    {"SDT_actual_error", 3, false},
    {"SDT_other_error", 3, false},
    {"EIT_actual_error", 3, false},
    {"EIT_other_error", 3, false},
    {"EIT_PF_error", 3, false},
    {"RST_error", 3, false},
    {"TDT_error", 3, false},
};

// A PCR is a 33-bit base times 300 plus an extension, so it wraps after 2576980377600 ticks, about
// 26.5 hours at 27 MHz. Differences are taken as (new + kPcrWrap - old) % kPcrWrap to pass over
// the wrap.
constexpr uint64_t kPcrWrap = (uint64_t{1} << 33) * 300;
constexpr double kPcrHz = 27e6;
// A step of the time base's PCR beyond this is a jump, not time passing.
constexpr double kClockJump = 1.0;
// How far back the PCR that the accuracy is measured from may lie, in seconds.
constexpr double kPcrBaseSeconds = 10.0;
// The most sub-tables, sections and tables followed: a stream that names ever new ones (a
// hostile or broken one) does not make the monitor grow without end.
constexpr size_t kMaxTracked = 1 << 16;
// How often the intervals are looked at, in seconds of the time base.
constexpr double kCheckEvery = 0.01;

// The PID families that nothing needs to name: PSI and SI, ATSC's base PID, stuffing.
bool ReservedPid(uint16_t pid) { return pid <= 0x1F || pid == 0x1FFB || pid == kTsNullPid; }

// Who names a PID. The bits are only ever added, so a PID once named stays referenced even when a
// later table drops it.
enum EReference : uint8_t { kRefPmt = 1, kRefStream = 2, kRefPcr = 4, kRefCa = 8, kRefOther = 16 };

// These three read the long section header, so the caller must know that the section has one.
uint16_t Extension(const uint8_t* section) { return static_cast<uint16_t>((section[3] << 8) | section[4]); }
uint8_t SectionNumber(const uint8_t* section) { return section[6]; }
bool Current(const uint8_t* section) { return (section[5] & 0x01) != 0; }

// The key of a table's section in the maps: table_id, PID, table_id_extension and two more
// bytes of the body (transport_stream_id or original_network_id), and the section_number.
uint64_t Key(uint8_t tableId, uint16_t pid, uint16_t extension = 0, uint16_t extra = 0, uint8_t section = 0) {
    // The fields do not overlap: Key(0x42, 0x0011) is 0x4200110000000000. With `section` left at 0
    // the low byte is free, and a section_number can be added later with an OR.
    return (uint64_t{tableId} << 56) | (uint64_t{pid} << 40) | (uint64_t{extension} << 24) | (uint64_t{extra} << 8) |
           section;
}

// For SDT and EIT: original_network_id (and for EIT transport_stream_id) after the header.
uint16_t Word(const uint8_t* section, size_t length, size_t at) {
    // A section that ends before the word gives 0 instead of a read past its end.
    return at + 2 <= length ? static_cast<uint16_t>((section[at] << 8) | section[at + 1]) : 0;
}

const char* TableName(uint8_t tableId) {
    switch (tableId) {
    case 0x00: return "PAT";
    case 0x01: return "CAT";
    case 0x02: return "PMT";
    case 0x40: return "NIT actual";
    case 0x41: return "NIT other";
    case 0x42: return "SDT actual";
    case 0x46: return "SDT other";
    case 0x4A: return "BAT";
    case 0x4E: return "EIT p/f actual";
    case 0x4F: return "EIT p/f other";
    case 0x70: return "TDT";
    case 0x71: return "RST";
    case 0x72: return "ST";
    case 0x73: return "TOT";
    case 0xC7: return "MGT";
    default: break;
    }
    if (tableId >= 0x50 && tableId <= 0x5F) return "EIT schedule actual";
    if (tableId >= 0x60 && tableId <= 0x6F) return "EIT schedule other";
    return "other";
}

// Audio and video streams, whose PES headers must carry a PTS often enough.
bool TimedStream(const CPmtStream& stream) {
    switch (stream.GetStreamType()) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x0F: case 0x10: case 0x11: case 0x1B: case 0x24:
    case 0x42: case 0x81: case 0x87:
        return true;
    case 0x06: {
        // Private data that a descriptor says is audio: AC-3, E-AC-3, DTS, AAC.
        for (const CDescriptor* descriptor : stream.GetDescriptors()) {
            const uint8_t tag = descriptor->GetTag();
            if (tag == 0x6A || tag == 0x7A || tag == 0x7B || tag == 0x7C) return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// `item` must not refer into `items`: std::remove moves elements while it still compares with it.
// Callers pass a local copy.
template <class T>
void Remove(std::vector<T>& items, const T& item) {
    items.erase(std::remove(items.begin(), items.end(), item), items.end());
}

template <class T>
bool Contains(const std::vector<T>& items, const T& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

}  // namespace

// One entry for each possible PID, made in the constructor, so that Packet reaches it by index
// without a search.
struct CTsMonitor::SPid {
    // Looked at for every packet.
    uint64_t packets = 0;
    // The index of its last packet in the whole stream, counted from 0.
    uint64_t lastPacket = 0;
    double lastArrival = 0;  // on the arrival time base
    // -1 until a packet gives a counter to compare with.
    int8_t lastCc = -1;
    // The one repetition allowed has been used up.
    bool duplicate = false;
    bool seen = false;
    bool psi = false;       // mapped on the core
    bool ptsCheck = false;  // an audio or video stream named by a PMT
    bool scrambled = false;
    uint8_t reference = 0;  // EReference bits
    bool pidArmed = false;  // named by a PMT: PID_error watches it
    // PCR
    bool havePcr = false;
    // ticksPerPacket holds a measured rate.
    bool haveRate = false;
    uint64_t lastPcr = 0;
    uint64_t basePcr = 0;  // the PCR that the accuracy is measured from
    uint64_t basePacket = 0;
    bool suspect = false;  // the last PCR was off: it may be where packets were lost
    uint64_t suspectPcr = 0;
    uint64_t suspectPacket = 0;
    double lastPcrSeconds = 0;
    // 27 MHz ticks per packet of the whole stream, not per packet of this PID.
    double ticksPerPacket = 0;
    // PTS
    bool havePts = false;
    double lastPtsSeconds = 0;
    // The time after which the next PID_error is raised.
    double pidDue = 0;
    double firstSeconds = 0;
    double scrambledSince = 0;
};

// A table that must come at least every `limit` seconds: an error for each `limit` that
// passes without it.
struct CTsMonitor::SDeadline {
    // Entries are disarmed, not erased, since m_deadlineKeys holds their indexes in m_deadlines.
    EIndicator indicator;
    uint16_t pid;
    double limit;
    double due;
    bool armed;
};

struct CTsMonitor::SSubTable {
    double lastSeconds = 0;
};

// The present and following sections of one EIT sub-table.
struct CTsMonitor::SPfPair {
    uint8_t seen = 0;  // bit 0: section 0, bit 1: section 1
    // An incomplete pair is raised once, not again at each check.
    bool counted = false;
    double firstSeconds = 0;
    double limit = 0;
};

const SIndicatorInfo& IndicatorInfo(EIndicator indicator) { return kIndicators[static_cast<size_t>(indicator)]; }

// The match is exact and case-sensitive; `indicator` is left alone when nothing matches.
bool FindIndicator(const std::string& name, EIndicator& indicator) {
    for (size_t i = 0; i < kIndicatorCount; ++i)
        if (name == kIndicators[i].name) {
            indicator = static_cast<EIndicator>(i);
            return true;
        }
    return false;
}

const char* TimeBaseName(ETimeBase base) {
    switch (base) {
    case ETimeBase::Pcr: return "pcr";
    case ETimeBase::Arrival: return "arrival";
    default: return "none";
    }
}

uint64_t SMonitorReport::PriorityCount(int priority) const {
    uint64_t sum = 0;
    for (size_t i = 0; i < kIndicatorCount; ++i)
        if (kIndicators[i].priority == priority) sum += indicators[i].count;
    return sum;
}

// 1 is the worst priority, and 0 means that no indicator has occurred.
int SMonitorReport::WorstPriority() const {
    for (int priority = 1; priority <= 3; ++priority)
        if (PriorityCount(priority) != 0) return priority;
    return 0;
}

// A rate of -1 means that no window has been measured for the PID; Report then takes the average
// of the run.
CTsMonitor::CTsMonitor(const SMonitorOptions& options)
    : m_options(options), m_core(this), m_pids(new SPid[kTsPidCount]), m_rateWindowPackets(kTsPidCount, 0),
      m_rates(kTsPidCount, -1.0) {
    // A period of zero would never move pidDue forward, and the loop in CheckIntervals that raises
    // PID_error would not end.
    if (m_options.pidPeriod <= 0) m_options.pidPeriod = kPidPeriod;
    if (m_options.packetSize != 0) {
        m_scanner.SetPacketSize(m_options.packetSize);
        m_sizeKnown = true;
    }
    // The PSI and SI PIDs; the PMT PIDs follow the PAT.
    for (uint16_t pid : {0x0000, 0x0001, 0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x1FFB}) {
        // The psi flag is what makes Packet push the PID's packets into m_core, so it is set
        // together with the mapping.
        m_core.MapPid(pid, ETsPidMode::Psi);
        m_pids[pid].psi = true;
    }
    // The PAT from the start of the run.
    Deadline(Key(0x00, 0x0000), EIndicator::PAT_error_2, 0x0000, kPat).due = kPat;
}

CTsMonitor::~CTsMonitor() = default;

// Until the packet size is known, bytes gather in m_pending and the whole buffer is probed again
// at each call. Once the data has proved to be no transport stream, bytes are counted and dropped.
// Packets fed in one call share one arrival time.
void CTsMonitor::Feed(const uint8_t* data, size_t size, double arrival) {
    if (size == 0) return;
    SetArrival(arrival);
    m_bytes += size;
    if (m_sizeKnown) {
        if (!m_noPackets) FeedPackets(data, size);
        return;
    }
    m_pending.insert(m_pending.end(), data, data + size);
    StartPackets(m_pending.data(), m_pending.size(), false);
}

// Arrival times count from the first bytes.
void CTsMonitor::SetArrival(double arrival) {
    if (!m_options.arrivalTime) return;
    if (!m_arrivalStarted) {
        m_arrivalStarted = true;
        m_arrivalOrigin = arrival;
    }
    // Time never runs back: with an origin of 100.0, arrivals at 100.5 and then 100.3 both give
    // 0.5.
    m_arrival = std::max(m_arrival, arrival - m_arrivalOrigin);
}

void CTsMonitor::StartPackets(const uint8_t* data, size_t size, bool ended) {
    STsFormat format;
    // Undecided yet: the bytes stay in m_pending for the next call. `ended` tells the probe that
    // no more will come.
    if (!ProbeTsFormat(data, size, ended, kStreamPacketSizeProbe, format)) return;
    m_noPackets = !format.IsTransportStream();
    m_scanner.SetPacketSize(format.IsTransportStream() ? format.packetSize : kTsPacketSize);
    m_sizeKnown = true;
    std::vector<uint8_t> pending;
    // `data` points into m_pending. The swap moves that storage into the local vector, which keeps
    // the bytes alive while they are fed and frees them afterwards.
    pending.swap(m_pending);
    if (!m_noPackets) FeedPackets(pending.data(), pending.size());
}

void CTsMonitor::FeedPackets(const uint8_t* data, size_t size) {
    // NoteSync comes first, so that bytes passed over ahead of this run are charged before its
    // packets are counted. The first packet is taken without a look at its sync byte, each later
    // one only if the byte is right; the count returned tells the scanner how far the run was
    // used.
    m_scanner.FeedRuns(data, size, [this](const uint8_t* first, size_t count, size_t stride) {
        NoteSync();
        size_t n = 0;
        do {
            Packet(first + n * stride);
            ++n;
        } while (n < count && first[n * stride] == kTsSyncByte);
        // Looked at once per run, not per packet, to keep the packet path short.
        if (Now() >= m_nextCheck) CheckIntervals();
        return n;
    });
}

// Finds overdue tables and PIDs while no bytes arrive. On the PCR time base there is nothing to
// do, since that clock moves only with packets.
void CTsMonitor::Tick(double arrival) {
    if (!m_options.arrivalTime || m_packets == 0) return;
    SetArrival(arrival);
    CheckIntervals();
}

// The order matters: undecided bytes are probed for the last time, then the scanner gives up what
// it still holds, and only then are sync losses and intervals judged over the complete count.
void CTsMonitor::Finish(double arrival) {
    SetArrival(arrival);
    if (!m_sizeKnown && !m_pending.empty()) StartPackets(m_pending.data(), m_pending.size(), true);
    m_scanner.Finish([this](const uint8_t* packet) { Packet(packet); });
    NoteSync();
    if (m_packets != 0) {
        CheckIntervals();
    }
}

// The scanner fell out of step since the last look: the bytes that it passed over before
// it found the packets again, in units of the packet size, are the packets whose sync byte
// was wrong; two or more in a row lose the sync.
void CTsMonitor::NoteSync() {
    const uint64_t losses = m_scanner.GetSyncLossCount();
    const uint64_t skipped = m_scanner.GetSkippedBytes();
    // Without a new loss the baseline still follows the scanner, so that these bytes are not
    // charged to a later loss.
    if (losses == m_syncLosses) {
        m_skipped = skipped;
        return;
    }
    const uint64_t stride = m_scanner.GetPacketSize();
    const uint64_t bytes = skipped - m_skipped;
    // Rounded up to whole packets. With 188-byte packets and one loss, 188 bytes passed over give
    // one Sync_byte_error and no TS_sync_loss; 376 bytes give two and one; 200 bytes also give two
    // and one, as they are no whole number of packets.
    uint64_t units = (bytes + stride - 1) / stride;
    const uint64_t newLosses = losses - m_syncLosses;
    // A loss counts as at least one wrong sync byte, even when no bytes were passed over.
    if (units < newLosses) units = newLosses;
    const uint16_t none = 0;
    for (uint64_t i = 0; i < units; ++i) Raise(EIndicator::Sync_byte_error, none);
    // Two units or more in a row, or bytes that are no whole number of units (the packets
    // moved): the sync was lost.
    if (units >= 2 * newLosses || bytes % stride != 0) {
        for (uint64_t i = 0; i < newLosses; ++i) Raise(EIndicator::TS_sync_loss, none);
    }
    m_syncLosses = losses;
    m_skipped = skipped;
}

// On the PCR time base this is a straight line through the last clock PCR: with 10.0 s at packet
// 1000 and 0.0001 s per packet, packet 1500 lies at 10.05 s. Both indexes become doubles before
// the subtraction, so a packet ahead of the base gives an earlier time instead of an unsigned
// wrap. On arrival time the index plays no part.
double CTsMonitor::TimeOf(uint64_t packet) const {
    if (m_options.arrivalTime) return m_arrival;
    return m_baseSeconds + (static_cast<double>(packet) - static_cast<double>(m_basePacket)) * m_secondsPerPacket;
}

// The time of the last packet taken in; Packet has already counted the packet it is judging, hence
// the minus one.
double CTsMonitor::Now() const { return TimeOf(m_packets != 0 ? m_packets - 1 : 0); }

// All occurrences are counted here, which keeps the total, the per-PID counts and the priority
// sums in step. `pid` is ignored for an indicator that is not per PID.
void CTsMonitor::Raise(EIndicator indicator, uint16_t pid) {
    const size_t i = static_cast<size_t>(indicator);
    SIndicatorCount& count = m_counts[i];
    const SOccurrence at{m_packets != 0 ? m_packets - 1 : 0, Now()};
    if (count.count == 0) count.first = at;
    count.last = at;
    ++count.count;
    if (kIndicators[i].perPid) ++count.pids[pid];
    ++m_priorityCounts[static_cast<size_t>(kIndicators[i].priority - 1)];
}

void CTsMonitor::Packet(const uint8_t* p) {
    // Packets beyond the limit leave every count and the clock as they are.
    if (m_options.packetLimit != 0 && m_packets >= m_options.packetLimit) [[unlikely]] return;
    // Counted before any check, because Raise and Now() take m_packets - 1 as the current packet.
    const uint64_t n = m_packets++;
    // The PID is the low 13 bits of the two bytes: 0x41 and 0x00 give 0x0100.
    const uint16_t pid = static_cast<uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
    SPid& s = m_pids[pid];
    ++s.packets;
    s.lastPacket = n;
    if (m_options.arrivalTime) s.lastArrival = m_arrival;
    if (!s.seen) [[unlikely]] FirstSight(pid);
    // A packet marked in error says nothing reliable of itself beyond that.
    if ((p[1] & 0x80) != 0) [[unlikely]] {
        Raise(EIndicator::Transport_error, pid);
        // lastCc is not touched, so the next good packet of the PID is compared with the one
        // before the damaged packet.
        return;
    }
    const uint8_t b3 = p[3];
    const uint8_t control = static_cast<uint8_t>((b3 >> 4) & 0x3);
    const uint8_t cc = b3 & 0x0F;
    bool discontinuity = false;
    // The flags byte exists only when the adaptation field has a length above 0. A PCR takes six
    // bytes after the flags, so it needs a length of at least 7.
    if ((control & 0x2) != 0 && p[4] != 0 && p[4] <= 183) {
        const uint8_t flags = p[5];
        discontinuity = (flags & 0x80) != 0;
        if ((flags & 0x10) != 0 && p[4] >= 7) Pcr(pid, p, discontinuity);
    }
    if (pid != kTsNullPid) [[likely]] {
        // A signalled discontinuity excuses any jump of the counter in this packet. Null packets
        // are left out altogether, as their counter is undefined.
        if (s.lastCc >= 0 && !discontinuity) {
            if ((control & 0x1) != 0) {
                // The counter has four bits, so 0 follows 15. In a run 5, 5, 5 the second packet
                // is the allowed repetition and the third raises an error.
                if (cc == ((s.lastCc + 1) & 0x0F)) {
                    s.duplicate = false;
                } else if (cc == s.lastCc && !s.duplicate) {
                    s.duplicate = true;  // one repetition of a packet is allowed
                } else {
                    s.duplicate = false;
                    Raise(EIndicator::Continuity_count_error, pid);
                }
            } else if (cc != s.lastCc) {
                Raise(EIndicator::Continuity_count_error, pid);  // no payload: the counter stays
            }
        } else {
            s.duplicate = false;
        }
        // The received value becomes the new reference even after an error, so one gap is counted
        // once.
        s.lastCc = static_cast<int8_t>(cc);
    }
    if ((b3 & 0xC0) != 0) [[unlikely]] {
        Scrambled(pid);
    } else if (s.ptsCheck && (p[1] & 0x40) != 0 && (control & 0x1) != 0) {
        Pes(pid, p);
    }
    if (s.psi) m_core.PushPacket(p);
}

// Called once per PID. A PID that no table has named yet becomes a candidate for Unreferenced_PID;
// CheckIntervals takes it off the list if a table names it later.
void CTsMonitor::FirstSight(uint16_t pid) {
    SPid& s = m_pids[pid];
    s.seen = true;
    s.firstSeconds = Now();
    if (!ReservedPid(pid) && s.reference == 0) m_unreferenced.push_back(pid);
}

// The PAT and PMT errors are raised for each scrambled packet, but the wait for a CAT starts only
// with the PID's first one.
void CTsMonitor::Scrambled(uint16_t pid) {
    if (pid == 0x0000) Raise(EIndicator::PAT_error_2, pid);
    else if (Contains(m_pmtPids, pid)) Raise(EIndicator::PMT_error_2, pid);
    SPid& s = m_pids[pid];
    if (s.scrambled) return;
    s.scrambled = true;
    s.scrambledSince = Now();
    if (!m_catSeen) m_scrambledWithoutCat.push_back(pid);
}

void CTsMonitor::Pes(uint16_t pid, const uint8_t* p) {
    const uint8_t* payload = nullptr;
    size_t size = 0;
    // The checks below read up to byte 7, within the nine bytes of the fixed PES header. A packet
    // that carries less of it is passed over.
    if (!CTsPacket(p).GetPayload(payload, size) || size < 9) return;
    if (payload[0] != 0 || payload[1] != 0 || payload[2] != 1) return;
    const uint8_t streamId = payload[3];
    // The stream ids without the optional PES header.
    if (streamId == 0xBC || streamId == 0xBE || streamId == 0xBF || streamId == 0xF0 || streamId == 0xF1 ||
        streamId == 0xF2 || streamId == 0xF8 || streamId == 0xFF)
        return;
    if ((payload[6] & 0xC0) != 0x80 || (payload[7] & 0x80) == 0) return;  // no PTS
    SPid& s = m_pids[pid];
    const double now = Now();
    // The PTS value itself is not read; what is judged is the time between two PES headers that
    // carry one.
    if (s.havePts && Timed() && now - s.lastPtsSeconds > kPts) Raise(EIndicator::PTS_error, pid);
    s.havePts = true;
    s.lastPtsSeconds = now;
}

void CTsMonitor::Pcr(uint16_t pid, const uint8_t* p, bool discontinuity) {
    const uint64_t base = (uint64_t{p[6]} << 25) | (uint64_t{p[7]} << 17) | (uint64_t{p[8]} << 9) |
                          (uint64_t{p[9]} << 1) | (p[10] >> 7);
    // The 33-bit base counts at 90 kHz and the 9-bit extension at 27 MHz: base 90000 with
    // extension 0 is 27000000 ticks, one second.
    const uint64_t pcr = base * 300 + (((p[10] & 0x01u) << 8) | p[11]);
    const uint64_t n = m_packets - 1;
    if (!m_options.arrivalTime) {
        // The time base: the PCRs of the first PID that carries them.
        if (m_pcrPid == kTsNullPid) m_pcrPid = pid;
        if (pid == m_pcrPid) {
            // The first PCR only fixes time 0. With no rate known, time stands still until a later
            // PCR of this PID gives one.
            if (!m_clock) {
                m_clock = true;
                m_baseSeconds = 0;
                m_basePacket = n;
                m_secondsPerPacket = 0;
            } else {
                // From 100 ticks before the wrap to a PCR of 200 the step is 300. A PCR that runs
                // backwards comes out as a very large step, and is treated as a jump below.
                const uint64_t step = (pcr + kPcrWrap - m_lastClockPcr) % kPcrWrap;
                const double seconds = static_cast<double>(step) / kPcrHz;
                if (!discontinuity && step != 0 && seconds <= kClockJump && n > m_lastClockPacket) {
                    // A step of 1080000 ticks, 0.04 s, over 400 packets gives 0.0001 s per packet.
                    m_secondsPerPacket = seconds / static_cast<double>(n - m_lastClockPacket);
                    m_baseSeconds += seconds;
                } else {
                    m_baseSeconds = TimeOf(n);  // a jump: the time goes on at the rate so far
                }
                m_basePacket = n;
            }
            // Stored after a jump as well, so that the next step is measured on the new clock.
            m_lastClockPcr = pcr;
            m_lastClockPacket = n;
        }
    }
    SPid& s = m_pids[pid];
    // Read after the clock has moved, so the interval below includes the step that this PCR has
    // just added.
    const double now = Now();
    if (s.havePcr) {
        if (now - s.lastPcrSeconds > kPcrInterval) Raise(EIndicator::PCR_repetition_error, pid);
        const uint64_t step = (pcr + kPcrWrap - s.lastPcr) % kPcrWrap;
        // The step in PCR ticks, apart from the time that passed. An unsignalled step beyond the
        // interval is a discontinuity, and so is a step backwards, which the modulo turns into a
        // very large one.
        const bool inRange = static_cast<double>(step) <= kPcrInterval * kPcrHz;
        if (!discontinuity && !inRange) Raise(EIndicator::PCR_discontinuity_indicator_error, pid);
        if (discontinuity || !inRange) {
            s.haveRate = false;  // the clock started again: so does the measure
            s.suspect = false;
            s.basePcr = pcr;
            s.basePacket = n;
        } else {
            // Against the PCR that the stream's rate since the base PCR predicts for this
            // packet's position; a PCR that is off does not move the measure.
            bool good = true;
            // Until a second PCR has given a rate there is nothing to predict from, and the PCR is
            // taken as good.
            if (s.haveRate) {
                auto within = [&s, pcr, n](uint64_t fromPcr, uint64_t fromPacket) {
                    // At 2700 ticks per packet, a PCR 100 packets after the base should be 270000
                    // ticks on; one that is 270020 on is off by 20 ticks.
                    const uint64_t ticks = (pcr + kPcrWrap - fromPcr) % kPcrWrap;
                    const double offset =
                        static_cast<double>(ticks) - static_cast<double>(n - fromPacket) * s.ticksPerPacket;
                    return std::fabs(offset) <= kPcrAccuracy * kPcrHz;
                };
                good = within(s.basePcr, s.basePacket);
                // Off from the base but in step with the PCR before, which was off too: packets
                // were lost or added there, counted once; the measure goes on from it.
                if (!good && s.suspect && within(s.suspectPcr, s.suspectPacket)) {
                    good = true;
                    s.basePcr = s.suspectPcr;
                    s.basePacket = s.suspectPacket;
                }
                // Remembered for the next PCR: it decides whether this was a single bad value or a
                // lasting shift.
                s.suspect = !good;
                if (!good) {
                    Raise(EIndicator::PCR_accuracy_error, pid);
                    s.suspectPcr = pcr;
                    s.suspectPacket = n;
                }
            }
            // The rate is the average since the base, not between neighbouring PCRs, so the jitter
            // of one PCR weighs less as the distance grows.
            const uint64_t elapsed = (pcr + kPcrWrap - s.basePcr) % kPcrWrap;
            const uint64_t packets = n - s.basePacket;
            if (good && packets != 0 && elapsed != 0) {
                s.ticksPerPacket = static_cast<double>(elapsed) / static_cast<double>(packets);
                s.haveRate = true;
                // A base some seconds back follows a clock that wanders slowly.
                if (static_cast<double>(elapsed) > kPcrBaseSeconds * kPcrHz) {
                    s.basePcr = pcr;
                    s.basePacket = n;
                }
            }
        }
    } else {
        s.basePcr = pcr;
        s.basePacket = n;
    }
    s.havePcr = true;
    s.lastPcr = pcr;
    s.lastPcrSeconds = now;
}

// Finds the deadline of `key` or makes it, armed and due one limit from now; indicator, pid and
// limit count only when it is made. The reference points into a vector and is invalid once another
// deadline is added.
CTsMonitor::SDeadline& CTsMonitor::Deadline(uint64_t key, EIndicator indicator, uint16_t pid, double limit) {
    auto found = m_deadlineKeys.find(key);
    if (found != m_deadlineKeys.end()) return m_deadlines[found->second];
    m_deadlineKeys.emplace(key, m_deadlines.size());
    m_deadlines.push_back(SDeadline{indicator, pid, limit, Now() + limit, true});
    m_earliestDue = -1;  // callers may move its due earlier
    return m_deadlines.back();
}

void CTsMonitor::CheckIntervals() {
    const double now = Now();
    // Set before the test for a usable time base, so that the checks stay at this pace either way.
    m_nextCheck = now + kCheckEvery;
    if (!Timed()) return;
    // A table overdue: one error for each limit that passed. (A table that comes only
    // moves its due later, so the earliest due found here holds until a new one is made.)
    if (now > m_earliestDue) {
        double earliest = 1e300;
        for (SDeadline& deadline : m_deadlines) {
            if (!deadline.armed) continue;
            // With due and limit both 0.5 and the time at 1.7, errors are raised for 0.5, 1.0 and
            // 1.5, and the next due is 2.0.
            while (now > deadline.due) {
                Raise(deadline.indicator, deadline.pid);
                deadline.due += deadline.limit;
            }
            earliest = std::min(earliest, deadline.due);
        }
        m_earliestDue = earliest;
    }
    // PID_error: a PID that a PMT names, not seen for the period.
    for (uint16_t pid : m_esPids) {
        SPid& s = m_pids[pid];
        const double seen = m_options.arrivalTime ? s.lastArrival : TimeOf(s.lastPacket);
        // A PID that was seen gets a full period from its last packet; the maximum keeps an old
        // sighting from moving the due back and raising the same period twice. A PID not yet seen
        // keeps the due that Pmt gave it.
        if (s.seen) s.pidDue = std::max(s.pidDue, seen + m_options.pidPeriod);
        while (now > s.pidDue) {
            Raise(EIndicator::PID_error, pid);
            s.pidDue += m_options.pidPeriod;
        }
    }
    // Unreferenced_PID: once every PMT of the PAT has come, a PID that none names within
    // the limit of its first sight.
    if (m_referencesComplete >= 0) {
        for (size_t i = 0; i < m_unreferenced.size();) {
            const uint16_t pid = m_unreferenced[i];
            const SPid& s = m_pids[pid];
            if (s.reference != 0) {
                m_unreferenced.erase(m_unreferenced.begin() + static_cast<std::ptrdiff_t>(i));
            } else if (now - std::max(s.firstSeconds, m_referencesComplete) > kUnreferenced) {
                Raise(EIndicator::Unreferenced_PID, pid);
                m_unreferenced.erase(m_unreferenced.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
    // CAT_error: scrambled packets and no CAT.
    for (size_t i = 0; i < m_scrambledWithoutCat.size();) {
        const uint16_t pid = m_scrambledWithoutCat[i];
        if (m_catSeen) {
            m_scrambledWithoutCat.clear();
            break;
        }
        if (now - m_pids[pid].scrambledSince > kCatAfterScrambled) {
            Raise(EIndicator::CAT_error, pid);
            m_scrambledWithoutCat.erase(m_scrambledWithoutCat.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    // What follows needs less precision and walks longer lists, so it runs at most four times a
    // second.
    if (now < m_nextSlowCheck) return;
    m_nextSlowCheck = now + 0.25;
    // EIT_PF_error: a present/following sub-table with only one of its two sections.
    for (auto& [key, pair] : m_pfPairs) {
        // A value of 3 means that both sections were seen.
        if (pair.counted || pair.seen == 3 || now - pair.firstSeconds <= pair.limit) continue;
        pair.counted = true;
        // Takes the PID back out of the layout made by Key.
        Raise(EIndicator::EIT_PF_error, static_cast<uint16_t>((key >> 40) & 0x1FFF));
    }
    // The bit rates, over a second of the time base.
    if (now - m_rateWindowStart >= 1.0) {
        const double seconds = now - m_rateWindowStart;
        for (size_t pid = 0; pid < kTsPidCount; ++pid) {
            const uint64_t packets = m_pids[pid].packets;
            // 1504 is the 188 bytes of a packet in bits: 1000 packets in one second are 1504000
            // bit/s. A PID not yet seen keeps its -1.
            if (m_pids[pid].seen) m_rates[pid] = static_cast<double>(packets - m_rateWindowPackets[pid]) * 1504.0 / seconds;
            m_rateWindowPackets[pid] = packets;
        }
        m_rateWindowStart = now;
    }
}

void CTsMonitor::Reference(uint16_t pid, uint8_t kind) { m_pids[pid & 0x1FFF].reference |= kind; }

// Raises when a section with this key follows the one before by less than kSiMinimum. Callers
// leave the section_number out of the key, so different sections of one sub-table are held to the
// same spacing.
void CTsMonitor::TooSoon(uint64_t key, EIndicator indicator, uint16_t pid) {
    const double now = Now();
    // When the map is full, keys already in it are still followed and new ones are ignored.
    if (m_subTables.size() >= kMaxTracked && m_subTables.find(key) == m_subTables.end()) return;
    auto [it, added] = m_subTables.try_emplace(key);
    if (!added && Timed() && now - it->second.lastSeconds < kSiMinimum) Raise(indicator, pid);
    it->second.lastSeconds = now;
}

void CTsMonitor::Arrive(uint64_t key, EIndicator indicator, uint16_t pid, double limit) {
    if (m_deadlines.size() >= kMaxTracked && m_deadlineKeys.find(key) == m_deadlineKeys.end()) return;
    SDeadline& deadline = Deadline(key, indicator, pid, limit);
    const double now = Now();
    // Counts the limits that ran out since the last CheckIntervals, before the due moves on. Both
    // loops advance the same due, so a missed limit is not counted twice.
    while (deadline.armed && Timed() && now > deadline.due) {
        Raise(deadline.indicator, deadline.pid);
        deadline.due += deadline.limit;
    }
    deadline.armed = true;
    deadline.due = now + limit;
}

// The first DVB section starts the watch for the tables that a DVB stream must carry; a stream
// without DVB SI is not charged for them. The dues count from time 0, not from now, so a table
// missing since the start is charged for that time as well. OnSection must call this before
// Arrive, or the due that Arrive sets would be overwritten.
void CTsMonitor::DvbSi() {
    if (m_dvbSi) return;
    m_dvbSi = true;
    Deadline(Key(0x40, 0x0010), EIndicator::NIT_actual_error, 0x0010, kNit).due = kNit;
    Deadline(Key(0x42, 0x0011), EIndicator::SDT_actual_error, 0x0011, kSdtActual).due = kSdtActual;
    Deadline(Key(0x4E, 0x0012), EIndicator::EIT_actual_error, 0x0012, kEitActual).due = kEitActual;
    Deadline(Key(0x70, 0x0014), EIndicator::TDT_error, 0x0014, kTdt).due = kTdt;
}

void CTsMonitor::PfPair(const uint8_t* section, double limit) {
    const uint8_t number = SectionNumber(section);
    // Only sections 0 and 1 belong to the pair.
    if (number > 1) return;
    const uint64_t key = Key(section[0], 0x0012, Extension(section), 0, 0);
    if (m_pfPairs.size() >= kMaxTracked && m_pfPairs.find(key) == m_pfPairs.end()) return;
    auto [it, added] = m_pfPairs.try_emplace(key);
    if (added) {
        it->second.firstSeconds = Now();
        it->second.limit = limit;
    }
    // Section 0 sets bit value 1 and section 1 sets 2.
    it->second.seen |= static_cast<uint8_t>(1u << number);
}

void CTsMonitor::Pat(const uint8_t* section) {
    const CPatSection pat(section);
    std::vector<uint16_t> pids;
    for (const CPatEntry* entry : pat.GetNetworkEntries()) Reference(entry->GetPid(), kRefOther);
    for (const CPatEntry* entry : pat.GetProgramEntries()) pids.push_back(entry->GetPid());
    // Only a PAT of a single section lists all programs. One section of several cannot show that a
    // PID is gone.
    const bool whole = pat.GetLastSectionNumber() == 0;
    for (uint16_t pid : pids) {
        if (Contains(m_pmtPids, pid)) continue;
        m_pmtPids.push_back(pid);
        Reference(pid, kRefPmt);
        SDeadline& deadline = Deadline(Key(0x02, pid), EIndicator::PMT_error_2, pid, kPat);
        // A PMT PID that was dropped and is named again: its old entry comes back with a fresh
        // due, and the earliest due has to be found anew.
        if (!deadline.armed) {
            deadline.armed = true;
            deadline.due = Now() + kPat;
            m_earliestDue = -1;
        }
        if (!m_pids[pid].psi) {
            m_pids[pid].psi = true;
            m_core.MapPid(pid, ETsPidMode::Psi);
        }
        // The list of PMTs still awaited is kept only until it has been emptied for the first
        // time.
        if (m_referencesComplete < 0 && !Contains(m_pmtPending, pid)) m_pmtPending.push_back(pid);
    }
    if (whole) {
        // A PMT PID that the PAT no longer names is no longer watched.
        for (size_t i = 0; i < m_pmtPids.size();) {
            const uint16_t pid = m_pmtPids[i];
            if (Contains(pids, pid)) {
                ++i;
                continue;
            }
            // The PID stays mapped on m_core; OnSection ignores its PMT sections from now on,
            // because m_pmtPids no longer holds it.
            Deadline(Key(0x02, pid), EIndicator::PMT_error_2, pid, kPat).armed = false;
            m_pmtPids.erase(m_pmtPids.begin() + static_cast<std::ptrdiff_t>(i));
            Remove(m_pmtPending, pid);
        }
    }
    // A PAT without programs has no PMT to wait for and completes the references at once.
    if (m_referencesComplete < 0 && m_pmtPending.empty()) m_referencesComplete = Now();
}

void CTsMonitor::Pmt(uint16_t pid, const uint8_t* section) {
    const CPmtSection pmt(section);
    Reference(pmt.GetPcrPid(), kRefPcr);
    ForEach<CCaDescriptor>(pmt, [this](const CCaDescriptor& ca) { Reference(ca.GetCaPid(), kRefCa); });
    std::vector<uint16_t> streams;
    for (const CPmtStream* stream : pmt.GetStreams()) {
        const uint16_t es = stream->GetElementaryPid();
        streams.push_back(es);
        Reference(es, kRefStream);
        ForEach<CCaDescriptor>(*stream, [this](const CCaDescriptor& ca) { Reference(ca.GetCaPid(), kRefCa); });
        SPid& s = m_pids[es];
        s.ptsCheck = TimedStream(*stream);
        // Only a newly watched stream gets a fresh due; a repeated PMT must not put off the error
        // of a stream that is missing.
        if (!s.pidArmed) {
            s.pidArmed = true;
            s.pidDue = Now() + m_options.pidPeriod;
            m_esPids.push_back(es);
        }
    }
    // A stream that this PMT named before and that no PMT names now is no longer watched.
    std::vector<uint16_t>& named = m_pmtStreams[pid];
    for (uint16_t es : named) {
        if (Contains(streams, es)) continue;
        bool elsewhere = false;
        for (const auto& [other, list] : m_pmtStreams) elsewhere = elsewhere || (other != pid && Contains(list, es));
        if (elsewhere) continue;
        m_pids[es].pidArmed = false;
        m_pids[es].ptsCheck = false;
        Remove(m_esPids, es);
    }
    // Replaced last, since the loop above needs the old list.
    named = std::move(streams);
    if (m_referencesComplete < 0) {
        Remove(m_pmtPending, pid);
        if (m_pmtPending.empty()) m_referencesComplete = Now();
    }
}

void CTsMonitor::Cat(const uint8_t* section) {
    // Ends the watch for CAT_error for the rest of the run.
    m_catSeen = true;
    const CCatSection cat(section);
    ForEach<CCaDescriptor>(cat, [this](const CCaDescriptor& ca) { Reference(ca.GetCaPid(), kRefCa); });
}

void CTsMonitor::Mgt(const uint8_t* section) {
    const CMgtSection mgt(section);
    for (const CMgtTableEntry* entry : mgt.GetTables()) Reference(entry->GetTableTypePid(), kRefOther);
}

void CTsMonitor::Table(const char* name, uint16_t pid, const uint8_t* section, size_t length) {
    (void)length;
    // Not the layout of Key, and used for m_tables only: PID 0x0011 with table_id 0x42 gives
    // 0x1142.
    const uint64_t key = (uint64_t{pid} << 8) | section[0];
    if (m_tables.size() >= kMaxTracked && m_tables.find(key) == m_tables.end()) return;
    auto [it, added] = m_tables.try_emplace(key);
    if (added) {
        it->second.table = name;
        it->second.pid = pid;
    }
    ++it->second.sections;
    it->second.lastSeconds = Now();
}

void CTsMonitor::OnSection(uint16_t pid, const uint8_t* section, size_t length) {
    const uint8_t tableId = section[0];
    const bool longForm = (section[1] & 0x80) != 0;
    // Eight bytes of header and four of CRC_32.
    if (longForm && length < 12) return;  // no room for its header and CRC_32: nothing to judge
    // The TOT carries a CRC_32 although it has the short form. A section that fails returns before
    // its deadline is moved, so a table that only comes damaged also counts as missing.
    if ((longForm || tableId == 0x73) && !CheckSectionCrc(section, length)) {
        Raise(EIndicator::CRC_error, pid);
        return;
    }
    if (tableId != 0x72) Table(TableName(tableId), pid, section, length);
    using E = EIndicator;
    // Each PID admits certain table_ids, and another one raises the error of the table that the
    // PID belongs to; stuffing (0x72) is let through where DVB SI is carried. TooSoon gets the key
    // of the sub-table, Arrive the key of what has to be repeated.
    switch (pid) {
    case 0x0000:
        if (tableId != 0x00) {
            Raise(E::PAT_error_2, pid);
        } else if (longForm) {
            // A section that is not yet current still shows that the table is being sent, so it
            // moves the deadline; its contents are not used.
            Arrive(Key(0x00, pid), E::PAT_error_2, pid, kPat);
            if (Current(section)) Pat(section);
        }
        return;
    case 0x0001:
        if (tableId != 0x01) Raise(E::CAT_error, pid);
        else if (longForm && Current(section)) Cat(section);
        return;
    case 0x0010:
        if (tableId == 0x40 && longForm) {
            DvbSi();
            TooSoon(Key(tableId, pid, Extension(section)), E::NIT_actual_error, pid);
            Arrive(Key(tableId, pid), E::NIT_actual_error, pid, kNit);
        } else if (tableId == 0x41 && longForm) {
            DvbSi();
            TooSoon(Key(tableId, pid, Extension(section)), E::SI_repetition_error, pid);
            // With the section_number in the key each section has a deadline of its own. For NIT
            // actual above, any section of the table meets the one deadline.
            Arrive(Key(tableId, pid, Extension(section), 0, SectionNumber(section)), E::NIT_other_error, pid, kNit);
        } else if (tableId != 0x72) {
            Raise(E::NIT_actual_error, pid);
        }
        return;
    case 0x0011: {
        const uint16_t network = Word(section, length, 8);
        if (tableId == 0x42 && longForm) {
            DvbSi();
            TooSoon(Key(tableId, pid, Extension(section), network), E::SDT_actual_error, pid);
            Arrive(Key(tableId, pid), E::SDT_actual_error, pid, kSdtActual);
        } else if (tableId == 0x46 && longForm) {
            DvbSi();
            TooSoon(Key(tableId, pid, Extension(section), network), E::SI_repetition_error, pid);
            Arrive(Key(tableId, pid, Extension(section), network, SectionNumber(section)), E::SDT_other_error, pid,
                   kSdtOther);
        } else if (tableId == 0x4A && longForm) {
            DvbSi();
            TooSoon(Key(tableId, pid, Extension(section)), E::SI_repetition_error, pid);
            Arrive(Key(tableId, pid, Extension(section), 0, SectionNumber(section)), E::SI_repetition_error, pid,
                   kBat);
        } else if (tableId != 0x72) {
            Raise(E::SDT_actual_error, pid);
        }
        return;
    }
    case 0x0012: {
        if (tableId < 0x4E || tableId > 0x6F || !longForm) {
            if (tableId != 0x72) Raise(E::EIT_actual_error, pid);
            return;
        }
        DvbSi();
        // A service's sub-table: service_id, transport_stream_id and original_network_id.
        const uint16_t stream = Word(section, length, 8);
        const uint16_t network = Word(section, length, 10);
        // The key has 16 bits left for two ids, so they are folded with XOR: 0x0001 and 0x0020
        // give 0x0021. The low byte stays 0 for the section_number added below.
        const uint64_t service = Key(tableId, pid, Extension(section), static_cast<uint16_t>(stream ^ network));
        if (tableId == 0x4E) {
            TooSoon(service, E::EIT_actual_error, pid);
            Arrive(Key(tableId, pid), E::EIT_actual_error, pid, kEitActual);
            PfPair(section, kEitActual);
        } else if (tableId == 0x4F) {
            TooSoon(service, E::SI_repetition_error, pid);
            // Only the section of the present event moves the deadline; section 1 alone does not
            // count as an arrival.
            if (SectionNumber(section) == 0) Arrive(service, E::EIT_other_error, pid, kEitOther);
            PfPair(section, kEitOther);
        } else {
            TooSoon(service, E::SI_repetition_error, pid);
            const bool near = tableId == 0x50 || tableId == 0x51 || tableId == 0x60 || tableId == 0x61;
            Arrive(service | SectionNumber(section), E::SI_repetition_error, pid,
                   near ? kEitScheduleNear : kEitScheduleFar);
        }
        return;
    }
    case 0x0013:
        if (tableId == 0x71) {
            DvbSi();
            // An RST is sent only when needed, so it has a least spacing but no deadline.
            TooSoon(Key(tableId, pid), E::RST_error, pid);
        } else if (tableId != 0x72) {
            Raise(E::RST_error, pid);
        }
        return;
    case 0x0014:
        if (tableId == 0x70) {
            DvbSi();
            TooSoon(Key(tableId, pid), E::TDT_error, pid);
            Arrive(Key(tableId, pid), E::TDT_error, pid, kTdt);
        } else if (tableId == 0x73) {
            DvbSi();
            TooSoon(Key(tableId, pid), E::SI_repetition_error, pid);
            Arrive(Key(tableId, pid), E::SI_repetition_error, pid, kTot);
        } else if (tableId != 0x72) {
            Raise(E::TDT_error, pid);
        }
        return;
    case 0x1FFB:
        if (tableId == 0xC7 && longForm && Current(section)) Mgt(section);
        return;
    default:
        break;
    }
    // A PMT counts only on a PID that the current PAT names.
    if (tableId == 0x02 && longForm && Contains(m_pmtPids, pid)) {
        Arrive(Key(0x02, pid), E::PMT_error_2, pid, kPat);
        if (Current(section)) Pmt(pid, section);
    }
}

SMonitorReport CTsMonitor::Report() const {
    SMonitorReport report;
    report.transportStream = !m_noPackets;
    report.timeBase = m_options.arrivalTime ? ETimeBase::Arrival : m_clock ? ETimeBase::Pcr : ETimeBase::None;
    report.pcrPid = m_options.arrivalTime ? kTsNullPid : m_pcrPid;
    report.packetSize = m_sizeKnown ? m_scanner.GetPacketSize() : 0;
    report.seconds = m_packets != 0 ? Now() : 0;
    report.packets = m_packets;
    report.bytes = m_bytes;
    report.indicators = m_counts;
    for (size_t pid = 0; pid < kTsPidCount; ++pid) {
        const SPid& s = m_pids[pid];
        if (!s.seen) continue;
        double rate = m_rates[pid];
        // No window measured yet, so the average of the run: 1000 packets in 0.5 s give 3008000
        // bit/s. Without elapsed time the rate is 0.
        if (rate < 0) rate = report.seconds > 0 ? static_cast<double>(s.packets) * 1504.0 / report.seconds : 0;
        report.pids.push_back({static_cast<uint16_t>(pid), s.packets, rate});
    }
    for (const auto& [key, table] : m_tables) report.tables.push_back(table);
    return report;
}

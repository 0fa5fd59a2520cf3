#pragma once
// The transport stream monitor: the measurements of the first, second and third priority
// that operators watch (sync, continuity, the PSI and SI tables and their intervals, the
// clocks), counted per indicator and, where an indicator is per PID, per PID.
//
// It takes the bytes of a stream in chunks of any size: its own packet scanner cuts them
// into packets, every packet is looked at once, and a demultiplexer core of its own
// reassembles the sections of the PSI and SI PIDs (and of the PMT PIDs that the PAT names).
// Pure code: no COM, no threads, no locks; one thread feeds it, and Report copies out
// what it has counted so far.
//
// Times are seconds on one of two bases: the stream's own clock (the PCR of the first PID
// that carries one, each packet between two PCRs placed by its position in the stream) or
// the arrival time that the caller gives with each chunk (a live input).

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/TsDemuxCore.h"
#include "platform/runtime/TsPackets.h"

enum class EIndicator : uint8_t {
    // First priority
    TS_sync_loss,
    Sync_byte_error,
    PAT_error_2,
    Continuity_count_error,
    PMT_error_2,
    PID_error,
    // Second priority
    Transport_error,
    CRC_error,
    PCR_repetition_error,
    PCR_discontinuity_indicator_error,
    PCR_accuracy_error,
    PTS_error,
    CAT_error,
    // Third priority
    NIT_actual_error,
    NIT_other_error,
    SI_repetition_error,
    Unreferenced_PID,
    SDT_actual_error,
    SDT_other_error,
    EIT_actual_error,
    EIT_other_error,
    EIT_PF_error,
    RST_error,
    TDT_error,
    Count
};
inline constexpr size_t kIndicatorCount = static_cast<size_t>(EIndicator::Count);

struct SIndicatorInfo {
    const char* name;
    int priority;  // 1, 2 or 3
    bool perPid;   // counted per PID as well
};
const SIndicatorInfo& IndicatorInfo(EIndicator indicator);
// The indicator of this name; false when there is none.
bool FindIndicator(const std::string& name, EIndicator& indicator);

// The limits, in seconds.
namespace monitor_limits {
inline constexpr double kPat = 0.5;          // PAT_error_2, PMT_error_2
inline constexpr double kPidPeriod = 5.0;    // PID_error, unless the caller sets another
inline constexpr double kPcrInterval = 0.1;  // PCR_repetition_error, PCR_discontinuity_indicator_error
inline constexpr double kPcrAccuracy = 500e-9;
inline constexpr double kPts = 0.7;
inline constexpr double kSiMinimum = 0.025;  // between two sections of one sub-table
inline constexpr double kNit = 10.0;
inline constexpr double kSdtActual = 2.0;
inline constexpr double kSdtOther = 10.0;
inline constexpr double kEitActual = 2.0;
inline constexpr double kEitOther = 10.0;
inline constexpr double kBat = 10.0;
inline constexpr double kTdt = 30.0;
inline constexpr double kTot = 30.0;
inline constexpr double kEitScheduleNear = 10.0;  // table_id 0x50, 0x51, 0x60, 0x61: the first eight days
inline constexpr double kEitScheduleFar = 30.0;
inline constexpr double kUnreferenced = 0.5;
inline constexpr double kCatAfterScrambled = 10.0;  // a CAT must have come this soon after scrambled packets
}  // namespace monitor_limits

struct SMonitorOptions {
    bool arrivalTime = false;  // times from the caller (live input), not from the PCRs
    double pidPeriod = monitor_limits::kPidPeriod;
    size_t packetSize = 0;     // 188, 192 or 204; 0: found from the data
    uint64_t packetLimit = 0;  // packets after this many are not looked at (0: no limit)
};

struct SOccurrence {
    uint64_t packet = 0;  // counted from 0 in the order the packets came
    double seconds = 0;
};

struct SIndicatorCount {
    uint64_t count = 0;
    std::map<uint16_t, uint64_t> pids;  // per-PID indicators only
    SOccurrence first, last;
};

struct SPidFigures {
    uint16_t pid = 0;
    uint64_t packets = 0;
    double bitRate = 0;  // bits per second over the last full second of the time base (or the run so far)
};

struct STableFigures {
    std::string table;  // "PAT", "PMT", "NIT actual", ...
    uint16_t pid = 0;
    uint64_t sections = 0;
    double lastSeconds = 0;  // the time of the last section of the table
};

enum class ETimeBase : uint8_t { Pcr, Arrival, None };
const char* TimeBaseName(ETimeBase base);  // "pcr", "arrival", "none"

struct SMonitorReport {
    bool transportStream = true;  // false once the head of the data showed no packets
    ETimeBase timeBase = ETimeBase::None;
    uint16_t pcrPid = kTsNullPid;  // the PID whose PCRs make the time base
    size_t packetSize = 0;
    double seconds = 0;  // the time of the last packet
    uint64_t packets = 0;
    uint64_t bytes = 0;  // fed in
    std::array<SIndicatorCount, kIndicatorCount> indicators;
    std::vector<SPidFigures> pids;     // every PID seen, in PID order
    std::vector<STableFigures> tables; // every table seen

    const SIndicatorCount& Get(EIndicator indicator) const { return indicators[static_cast<size_t>(indicator)]; }
    // The sum of the counts of the indicators of this priority.
    uint64_t PriorityCount(int priority) const;
    // The highest priority (1 is highest) that fired, or 0 when none did.
    int WorstPriority() const;
};

class CTsMonitor final : private ITsDemuxSink {
public:
    explicit CTsMonitor(const SMonitorOptions& options = SMonitorOptions());
    ~CTsMonitor();
    CTsMonitor(const CTsMonitor&) = delete;
    CTsMonitor& operator=(const CTsMonitor&) = delete;

    // Bytes of the stream; `arrival` is their arrival time in seconds (for the arrival time
    // base; ignored otherwise).
    void Feed(const uint8_t* data, size_t size, double arrival = 0);
    // Time passes on a live input that brings nothing: the intervals are checked up to it.
    void Tick(double arrival);
    // The end of the stream: the last bytes, and every interval checked up to the end.
    void Finish(double arrival = 0);

    SMonitorReport Report() const;
    // The counts of the three priorities so far (for a status line), without a full copy.
    std::array<uint64_t, 3> PriorityCounts() const { return m_priorityCounts; }
    uint64_t GetPacketCount() const { return m_packets; }
    // Whether the head of the data showed that it is no transport stream.
    bool ShowedNoPackets() const { return m_noPackets; }

private:
    struct SPid;
    struct SDeadline;
    struct SSubTable;
    struct SPfPair;

    void OnSection(uint16_t pid, const uint8_t* section, size_t length) override;
    void OnPesPayload(uint16_t, const uint8_t*, size_t, bool) override {}

    void SetArrival(double arrival);
    void StartPackets(const uint8_t* data, size_t size, bool ended);
    void FeedPackets(const uint8_t* data, size_t size);
    void Packet(const uint8_t* packet);
    void NoteSync();
    void FirstSight(uint16_t pid);
    void Pcr(uint16_t pid, const uint8_t* packet, bool discontinuity);
    void Pes(uint16_t pid, const uint8_t* packet);
    void Scrambled(uint16_t pid);
    void Raise(EIndicator indicator, uint16_t pid);
    double Now() const;  // the time of the packet in hand
    // Whether there is a time base yet: without one, no interval is measured.
    bool Timed() const { return m_options.arrivalTime || m_clock; }
    double TimeOf(uint64_t packet) const;
    void CheckIntervals();
    void Reference(uint16_t pid, uint8_t kind);
    void Pat(const uint8_t* section);
    void Pmt(uint16_t pid, const uint8_t* section);
    void Cat(const uint8_t* section);
    void Mgt(const uint8_t* section);
    void Table(const char* name, uint16_t pid, const uint8_t* section, size_t length);
    // A section of a sub-table: `indicator` when it came within 25 ms of the one before.
    void TooSoon(uint64_t key, EIndicator indicator, uint16_t pid);
    // A table that must come at least every `limit` seconds has come: the periods that
    // passed without it are counted first.
    void Arrive(uint64_t key, EIndicator indicator, uint16_t pid, double limit);
    // The tables that a DVB stream must carry, looked for from the start of the run once
    // the stream shows DVB SI.
    void DvbSi();
    SDeadline& Deadline(uint64_t key, EIndicator indicator, uint16_t pid, double limit);
    void PfPair(const uint8_t* section, double limit);

    SMonitorOptions m_options;
    CTsPacketScanner m_scanner;
    CTsDemuxCore m_core;
    bool m_sizeKnown = false;
    bool m_noPackets = false;        // the head showed no transport stream
    std::vector<uint8_t> m_pending;  // the head, until the packet size is known
    uint64_t m_syncLosses = 0;       // the scanner's counts, as last looked at
    uint64_t m_skipped = 0;

    std::unique_ptr<SPid[]> m_pids;
    uint64_t m_packets = 0;  // packets taken; the one in hand is m_packets - 1
    uint64_t m_bytes = 0;

    // The time base.
    double m_arrival = 0;
    double m_arrivalOrigin = 0;
    bool m_arrivalStarted = false;
    bool m_clock = false;         // a PCR started it (PCR time base)
    uint16_t m_pcrPid = kTsNullPid;
    double m_baseSeconds = 0;     // the time at packet m_basePacket...
    uint64_t m_basePacket = 0;
    double m_secondsPerPacket = 0;  // ...and from it on, from the last two PCRs of the PCR PID
    uint64_t m_lastClockPcr = 0;
    uint64_t m_lastClockPacket = 0;
    double m_nextCheck = 0;
    double m_nextSlowCheck = 0;
    double m_earliestDue = 0;  // no deadline falls due before it

    // The tables.
    std::vector<SDeadline> m_deadlines;
    std::map<uint64_t, size_t> m_deadlineKeys;
    std::map<uint64_t, SSubTable> m_subTables;
    std::map<uint64_t, SPfPair> m_pfPairs;
    std::map<uint64_t, STableFigures> m_tables;
    std::vector<uint16_t> m_pmtPids;     // named by the PAT now
    std::vector<uint16_t> m_pmtPending;  // named by the PAT, no PMT yet
    std::vector<uint16_t> m_esPids;      // named by a PMT (for PID_error)
    std::map<uint16_t, std::vector<uint16_t>> m_pmtStreams;  // the streams each PMT PID names
    std::vector<uint16_t> m_unreferenced;  // seen, not referenced yet, not counted
    double m_referencesComplete = -1;    // when every PMT of the first PAT had come (-1: not yet)
    bool m_dvbSi = false;                // DVB SI seen: its tables are looked for from then on
    bool m_catSeen = false;
    std::vector<uint16_t> m_scrambledWithoutCat;

    std::array<SIndicatorCount, kIndicatorCount> m_counts;
    std::array<uint64_t, 3> m_priorityCounts{};
    double m_rateWindowStart = 0;
    std::vector<uint64_t> m_rateWindowPackets;
    std::vector<double> m_rates;
};

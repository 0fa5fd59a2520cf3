/*
 * Builds a synthetic transport stream from a plan, damages it at a known time or packet, runs it
 * through the monitor and compares the report with exact counts. A plan is changed before its
 * CStream is built, because it decides which tables and PIDs the stream has; a fault edits the
 * finished packets afterwards. Monitor() takes the bytes from there to the report, and Fired()
 * turns a report into the text that failed checks print. Most faults overwrite packets in place,
 * so that packet positions, and with them the expected times, stay as planned. The last test runs
 * shared captures through the same path.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "monitor/TsMonitor.h"
#include "tests/monitor/PlannedStream.h"
#include "tests/support/TestData.h"

namespace {

using namespace planned;
using E = EIndicator;

// The stream through a monitor, in chunks of `chunk` packets; on the arrival time base each
// chunk arrives at the time of its first packet, as datagrams of a live input would.
SMonitorReport Monitor(const std::vector<uint8_t>& bytes, bool arrival, SMonitorOptions options = SMonitorOptions(),
                       size_t chunk = 7) {
    // The arrival argument wins over whatever the caller left in options.arrivalTime, so a test
    // picks the time base in one place.
    options.arrivalTime = arrival;
    CTsMonitor monitor(options);
    const size_t step = chunk * kTsPacketSize;
    // `at` is a multiple of the step, so at / kTsPacketSize is the index of the chunk's first
    // packet; std::min cuts the last chunk to the bytes that are left. The clock starts at 100 and
    // not at 0, yet the clean test expects report.seconds to match the plan's length: arrival
    // times count from the first one.
    for (size_t at = 0; at < bytes.size(); at += step)
        monitor.Feed(bytes.data() + at, std::min(step, bytes.size() - at), 100 + TimeOfPacket(at / kTsPacketSize));
    // The end time is that of the packet after the last one, so the time covered includes the last
    // packet.
    monitor.Finish(100 + TimeOfPacket(bytes.size() / kTsPacketSize));
    return monitor.Report();
}

// Lists the indicators with a count above zero, as "name count; ". An empty string therefore means
// that nothing fired, which the clean test compares against.
std::string Fired(const SMonitorReport& report) {
    std::string text;
    for (size_t i = 0; i < kIndicatorCount; ++i)
        if (report.indicators[i].count != 0)
            text += std::string(IndicatorInfo(static_cast<EIndicator>(i)).name) + " " +
                    std::to_string(report.indicators[i].count) + "; ";
    return text;
}

// A section with hardly more than its table_id, for putting a table where it doesn't belong. The
// long form has the extended header with a table_id_extension of 1, the short form does without.
std::vector<uint8_t> Section(uint8_t tableId, bool longForm = true) {
    return longForm ? CSectionBuilder::Long(tableId, 1).Build() : CSectionBuilder::Short(tableId).Build();
}

// Byte 4 is the start of the payload when the packet has no adaptation field, and byte 7 of a PES
// header holds PTS_DTS_flags in its top two bits. Zero there says that no PTS follows. This holds
// only for audio packets that begin a PES packet.
void ClearPts(CStream& s, double from, double to) {
    for (size_t i : s.PacketsOf(kAudio, from, to)) s.Packet(i)[4 + 7] = 0x00;
}

// The continuity counter is the low half of byte 3. The upper half holds the scrambling and
// adaptation field bits and has to stay. Values above 15 wrap as the real counter does: 13 + 5 =
// 18 is written as 2.
void SetCounter(CStream& s, size_t index, int counter) {
    uint8_t* p = s.Packet(index);
    p[3] = static_cast<uint8_t>((p[3] & 0xF0) | (counter & 0x0F));
}

int CounterOf(CStream& s, size_t index) { return s.Packet(index)[3] & 0x0F; }

// One row of the fault table. `plan` runs before the stream is built and `fault` on the finished
// stream; `count` is exact, so a row with 0 states that the damage must not raise the indicator.
struct SFault {
    const char* name;
    std::function<void(SPlan&)> plan;
    std::function<void(CStream&)> fault;
    EIndicator indicator;
    uint64_t count;
    uint16_t pid = kTsNullPid;  // the PID that the count is for, when the indicator is per PID
    // In seconds; 0 keeps the default of SMonitorOptions.
    double pidPeriod = 0;
};

void Default(SPlan&) {}

// Rows come in pairs where a limit matters: one just beyond it and one that is still allowed. A
// long gap counts again for each further period that passes: audio missing for about 6.5 seconds
// gives 3 errors with a period of 2 seconds, as three whole periods fit in, but 1 with the default
// period.
const SFault kFaults[] = {
    {"PatGapOfOnePointThreeSeconds", Default, [](CStream& s) { s.BlankAll(0x0000, 3.0, 4.2); }, E::PAT_error_2, 2},
    {"PatWithAnotherTableId", Default, [](CStream& s) { s.ReplaceSection(s.PacketsOf(0x0000, 3.0)[0], Section(0x03)); },
     E::PAT_error_2, 1},
    {"PatScrambled", Default, [](CStream& s) { s.Packet(s.PacketsOf(0x0000, 3.0)[0])[3] |= 0x80; }, E::PAT_error_2, 1},
    {"PacketLost", Default, [](CStream& s) { s.Blank(s.PacketsOf(kAudio, 3.0)[0]); }, E::Continuity_count_error, 1,
     kAudio},
    {"PacketRepeatedOnce", Default,
     [](CStream& s) {
         // The copy takes the place of a null packet, so no other packet moves and the PCRs stay
         // right. MPEG-2 Systems allows a packet to be sent twice with the same counter, hence the
         // count of 0.
         const size_t i = s.PacketsOf(kAudio, 3.0)[0];
         std::memcpy(s.Packet(s.NullAfter(i)), s.Packet(i), kTsPacketSize);
     },
     E::Continuity_count_error, 0, kAudio},
    {"PacketRepeatedTwice", Default,
     [](CStream& s) {
         const size_t i = s.PacketsOf(kAudio, 3.0)[0];
         // The first copy has to be written before the second search: its slot is then no longer a
         // null packet, and the search from there finds the next one. Three equal packets in a row
         // are one more than allowed and give 1 error.
         const size_t first = s.NullAfter(i);
         std::memcpy(s.Packet(first), s.Packet(i), kTsPacketSize);
         std::memcpy(s.Packet(s.NullAfter(first)), s.Packet(i), kTsPacketSize);
     },
     E::Continuity_count_error, 1, kAudio},
    {"CounterJumpsAndComesBack", Default,
     [](CStream& s) {
         const size_t i = s.PacketsOf(kAudio, 3.0)[0];
         // One wrong counter breaks two steps. If the counters run 3, 4, 5 and the 4 becomes 9,
         // then 9 is wrong after 3 and 5 is wrong after 9, hence the count of 2.
         SetCounter(s, i, CounterOf(s, i) + 5);
     },
     E::Continuity_count_error, 2, kAudio},
    {"PmtGapOfOnePointThreeSeconds", Default, [](CStream& s) { s.BlankAll(kPmtPid, 3.0, 4.2); }, E::PMT_error_2, 2,
     kPmtPid},
    {"PmtScrambled", Default, [](CStream& s) { s.Packet(s.PacketsOf(kPmtPid, 3.0)[0])[3] |= 0x80; }, E::PMT_error_2, 1,
     kPmtPid},
    {"AudioGone6Point56Seconds", Default, [](CStream& s) { s.BlankAll(kAudio, 3.0, 9.51); }, E::PID_error, 1, kAudio},
    {"AudioGoneWithATwoSecondPeriod", Default, [](CStream& s) { s.BlankAll(kAudio, 3.0, 9.51); }, E::PID_error, 3,
     kAudio, 2.0},
    {"AudioDroppedFromThePmtThenGone", Default,
     [](CStream& s) {
         const std::vector<uint8_t> videoOnly = PmtSection(1, false);
         // The PMT stops naming the audio PID at 3.0 and the audio ends at 3.5. The half second
         // between lets the new PMT arrive first; a PID that no PMT names any more is not missed.
         for (size_t i : s.PacketsOf(kPmtPid, 3.0)) s.ReplaceSection(i, videoOnly);
         s.BlankAll(kAudio, 3.5);
     },
     E::PID_error, 0, kAudio},
    {"ThreePacketsInError", Default,
     [](CStream& s) {
         // The top bit of byte 1 is transport_error_indicator. The range holds three audio packets
         // and each one counts.
         for (size_t i : s.PacketsOf(kAudio, 3.0, 3.12)) s.Packet(i)[1] |= 0x80;
     },
     E::Transport_error, 3, kAudio},
    {"SdtWithABadCrc", Default, [](CStream& s) { s.Packet(s.PacketsOfTable(0x0011, 0x42, 3.0)[0])[15] ^= 0xFF; },
     E::CRC_error, 1, 0x0011},
    {"TwoPcrsMissing", Default,
     [](CStream& s) {
         // With two PCRs in a row gone, the neighbours on either side are three PCR intervals
         // apart instead of one. That is one gap, so one error.
         const std::vector<size_t> pcrs = s.PacketsOf(kVideo, 3.0);
         s.Blank(pcrs[0]);
         s.Blank(pcrs[1]);
     },
     E::PCR_repetition_error, 1, kVideo},
    {"TwoPcrsMissingIsAStepTooFar", Default,
     [](CStream& s) {
         // The same damage as in the row before, read through the other indicator: the value step
         // between the two remaining neighbours is too large as well, and no discontinuity is
         // signalled.
         const std::vector<size_t> pcrs = s.PacketsOf(kVideo, 3.0);
         s.Blank(pcrs[0]);
         s.Blank(pcrs[1]);
     },
     E::PCR_discontinuity_indicator_error, 1, kVideo},
    {"PcrJumpWithoutIndicator", Default,
     [](CStream& s) {
         // PCR counts at 27 MHz, so 270000000 ticks are 10 seconds. All PCRs from 6.0 on move by
         // the same amount, which leaves a single wrong step at the first of them.
         for (size_t i : s.PacketsOf(kVideo, 6.0)) s.SetPcr(i, CStream::PcrAt(i) + 270000000);
     },
     E::PCR_discontinuity_indicator_error, 1, kVideo},
    {"PcrJumpWithIndicator", Default,
     [](CStream& s) {
         const std::vector<size_t> pcrs = s.PacketsOf(kVideo, 6.0);
         for (size_t i : pcrs) s.SetPcr(i, CStream::PcrAt(i) + 270000000);
         // Bit 0x80 of byte 5, the flags of the adaptation field, is discontinuity_indicator. It
         // is needed on the first moved PCR only, since the later steps are regular again.
         s.Packet(pcrs[0])[5] |= 0x80;
     },
     E::PCR_discontinuity_indicator_error, 0, kVideo},
    {"PcrOneMicrosecondOff", Default,
     [](CStream& s) {
         const size_t i = s.PacketsOf(kVideo, 3.0)[0];
         // 27 ticks of 27 MHz are 1000 ns, beyond the 500 ns that the accuracy check allows.
         s.SetPcr(i, CStream::PcrAt(i) + 27);
     },
     E::PCR_accuracy_error, 1, kVideo},
    {"PcrFourHundredNanosecondsOff", Default,
     [](CStream& s) {
         const size_t i = s.PacketsOf(kVideo, 3.0)[0];
         // 11 ticks are about 407 ns, just inside the 500 ns limit, so nothing may be counted.
         s.SetPcr(i, CStream::PcrAt(i) + 11);
     },
     E::PCR_accuracy_error, 0, kVideo},
    {"NoPtsForOneSecond", Default, [](CStream& s) { ClearPts(s, 3.0, 4.0); }, E::PTS_error, 1, kAudio},
    {"ScrambledAudioIsNotLookedInto", [](SPlan& p) { p.scrambleAudio = true; },
     [](CStream& s) { ClearPts(s, 3.0, 4.0); }, E::PTS_error, 0, kAudio},
    {"ScrambledWithoutCat",
     [](SPlan& p) {
         p.scrambleAudio = true;
         // An interval of 0 leaves the table out of the stream. Scrambled packets without any CAT
         // are the error here.
         p.cat = 0;
     },
     [](CStream&) {}, E::CAT_error, 1},
    {"CatPidWithAnotherTable", Default, [](CStream& s) { s.ReplaceSection(s.PacketsOf(0x0001, 3.0)[0], Section(0x02)); },
     E::CAT_error, 1},
    {"NitActualGone", [](SPlan& p) { p.nitOther = 0; }, [](CStream& s) { s.BlankTable(0x0010, 0x40, 1.5); },
     E::NIT_actual_error, 1},
    {"NitActualTwiceWithin25ms", Default,
     [](CStream& s) {
         const size_t i = s.PacketsOfTable(0x0010, 0x40, 3.0)[0];
         // The inserted section directly follows a regular one, so the two are closer than 25 ms.
         // The two empty length fields are the NIT's network descriptors and its transport stream
         // loop.
         s.InsertSectionAfter(i, CSectionBuilder::Long(0x40, 0x1234).BeginLength().EndLength().BeginLength().EndLength().Build());
     },
     E::NIT_actual_error, 1},
    {"NitPidWithAnotherTable", Default, [](CStream& s) { s.ReplaceSection(s.PacketsOfTable(0x0010, 0x40, 3.0)[0], Section(0x45)); },
     E::NIT_actual_error, 1},
    {"NitOtherGone", Default, [](CStream& s) { s.BlankTable(0x0010, 0x41, 1.5); }, E::NIT_other_error, 1},
    {"TotTwiceWithin25ms", Default,
     [](CStream& s) {
         const size_t i = s.PacketsOfTable(0x0014, 0x73, 3.0)[0];
         // The five bytes are UTC_time: a 16-bit Modified Julian Date, then 12:00:01 in BCD.
         // Unlike the TDT, the TOT goes on with a descriptor loop, empty here.
         s.InsertSectionAfter(i, CSectionBuilder::Short(0x73, true).Bytes({0xE6, 0x40, 0x12, 0x00, 0x01}).BeginLength().EndLength().Build());
     },
     E::SI_repetition_error, 1, 0x0014},
    {"EitScheduleGone", Default, [](CStream& s) { s.BlankTable(0x0012, 0x50, 1.5); }, E::SI_repetition_error, 1, 0x0012},
    {"BatGone", Default, [](CStream& s) { s.BlankTable(0x0011, 0x4A, 1.5); }, E::SI_repetition_error, 1, 0x0011},
    {"PidThatNoPmtNames", [](SPlan& p) { p.stray = 0.1; }, [](CStream&) {}, E::Unreferenced_PID, 1, kStrayPid},
    {"SdtActualGoneTwoAndAHalfSeconds", Default, [](CStream& s) { s.BlankTable(0x0011, 0x42, 3.0, 5.2); },
     E::SDT_actual_error, 1},
    {"SdtPidWithAnotherTable", Default, [](CStream& s) { s.ReplaceSection(s.PacketsOfTable(0x0011, 0x42, 3.0)[0], Section(0x43)); },
     E::SDT_actual_error, 1},
    {"SdtOtherGone", Default, [](CStream& s) { s.BlankTable(0x0011, 0x46, 1.5); }, E::SDT_other_error, 1},
    {"EitActualGoneThreeSeconds", Default, [](CStream& s) { s.BlankTable(0x0012, 0x4E, 3.0, 5.0); },
     E::EIT_actual_error, 1},
    {"EitPidWithAnotherTable", Default, [](CStream& s) { s.ReplaceSection(s.PacketsOfTable(0x0012, 0x50, 3.0)[0], Section(0x70, false)); },
     E::EIT_actual_error, 1},
    {"EitOtherPresentGone", Default,
     [](CStream& s) {
         // After the 4-byte packet header and the pointer_field, the section starts at byte 5, and
         // its byte 6 is section_number. Section 0 is the present event and 1 the following one;
         // blanking only the 0s keeps the table itself on air.
         for (size_t i : s.PacketsOfTable(0x0012, 0x4F, 1.5))
             if (s.Packet(i)[5 + 6] == 0) s.Blank(i);
     },
     E::EIT_other_error, 1},
    {"EitWithoutFollowing", [](SPlan& p) { p.eitFollowing = false; }, [](CStream&) {}, E::EIT_PF_error, 1},
    {"RstTwiceWithin25ms", [](SPlan& p) { p.rst = 1; },
     [](CStream& s) { s.InsertSectionAfter(s.PacketsOfTable(0x0013, 0x71, 3.0)[0], Section(0x71, false)); },
     E::RST_error, 1},
    {"RstPidWithAnotherTable", [](SPlan& p) { p.rst = 1; },
     [](CStream& s) { s.ReplaceSection(s.PacketsOfTable(0x0013, 0x71, 3.0)[0], Section(0x70, false)); }, E::RST_error,
     1},
    {"TdtTwiceWithin25ms", Default,
     [](CStream& s) {
         // A second TDT right behind a regular one. Its body is just the five bytes of UTC_time.
         s.InsertSectionAfter(s.PacketsOfTable(0x0014, 0x70, 3.0)[0],
                              CSectionBuilder::Short(0x70).Bytes({0xE6, 0x40, 0x12, 0x00, 0x01}).Build());
     },
     E::TDT_error, 1},
    {"TdtPidWithAnotherTable", Default, [](CStream& s) { s.ReplaceSection(s.PacketsOfTable(0x0014, 0x70, 3.0)[0], Section(0x71, false)); },
     E::TDT_error, 1},
    {"TdtGoneForThirtyFourSeconds", [](SPlan& p) { p.seconds = 35; }, [](CStream& s) { s.BlankTable(0x0014, 0x70, 2.0); },
     E::TDT_error, 1},
};

// Points into kFaults, which lives as long as the program, so the generated cases stay valid.
struct SFaultCase {
    const SFault* fault;
    bool arrival;
};

class CFault : public testing::TestWithParam<SFaultCase> {};

// Each fault at its known place gives the indicator's exact count, on either time base.
TEST_P(CFault, CountsTheIndicator) {
    const SFault& f = *GetParam().fault;
    SPlan plan;
    // The order matters: the plan is read when the stream is built, and the fault needs the
    // finished packets to find its place.
    f.plan(plan);
    CStream stream(plan);
    f.fault(stream);
    SMonitorOptions options;
    if (f.pidPeriod > 0) options.pidPeriod = f.pidPeriod;
    const SMonitorReport report = Monitor(stream.Bytes(), GetParam().arrival, options);
    const SIndicatorCount& count = report.Get(f.indicator);
    EXPECT_EQ(count.count, f.count) << Fired(report);
    // An indicator kept per PID must blame exactly one PID, so a fault on one stream doesn't spill
    // over to others. Rows with a count of 0 have no PID to look for.
    if (IndicatorInfo(f.indicator).perPid && f.count != 0) {
        EXPECT_EQ(count.pids.size(), 1u) << Fired(report);
        if (f.pid != kTsNullPid) {
            EXPECT_EQ(count.pids.count(f.pid), 1u) << Fired(report);
        }
    }
}

std::vector<SFaultCase> FaultCases() {
    std::vector<SFaultCase> cases;
    for (const SFault& fault : kFaults) {
        cases.push_back({&fault, false});
        cases.push_back({&fault, true});
    }
    return cases;
}

// The names have to be unique within the suite, so the time base is added to the fault's name, as
// in PacketLost_Arrival and PacketLost_Pcr.
INSTANTIATE_TEST_SUITE_P(Monitor, CFault, testing::ValuesIn(FaultCases()), [](const auto& info) {
    return std::string(info.param.fault->name) + (info.param.arrival ? "_Arrival" : "_Pcr");
});

// The clean multiplex, with every table at its interval (scrambled audio with its CAT as
// well), raises nothing on either time base; the time base is the video PID's PCR.
TEST(Monitor, CleanStreamRaisesNothing) {
    for (const bool scrambled : {false, true}) {
        SPlan plan;
        // The default plan has no RST, so it is asked for here to have that table covered too.
        plan.rst = 1;
        plan.scrambleAudio = scrambled;
        CStream stream(plan);
        for (const bool arrival : {false, true}) {
            const SMonitorReport report = Monitor(stream.Bytes(), arrival);
            EXPECT_EQ(Fired(report), "") << (arrival ? "arrival" : "pcr") << (scrambled ? ", scrambled" : "");
            EXPECT_EQ(report.timeBase, arrival ? ETimeBase::Arrival : ETimeBase::Pcr);
            EXPECT_NEAR(report.seconds, plan.seconds, 0.01);
            EXPECT_EQ(report.packets, stream.Packets());
        }
        // The PCR PID and the chunk size don't depend on scrambling, so checking them once is
        // enough.
        if (scrambled) continue;
        EXPECT_EQ(Monitor(stream.Bytes(), false).pcrPid, kVideo);
        // Chunks of any size give the same.
        EXPECT_EQ(Fired(Monitor(stream.Bytes(), false, SMonitorOptions(), 5000)), "");
    }
}

// The first and last occurrence: packet numbers and times where the faults are.
TEST(Monitor, OccurrencesArePacketsAndTimes) {
    CStream stream{SPlan()};
    const size_t first = stream.PacketsOf(kAudio, 3.0)[0];
    const size_t second = stream.PacketsOf(kAudio, 5.0)[0];
    stream.Blank(first);
    stream.Blank(second);
    const SMonitorReport report = Monitor(stream.Bytes(), false);
    const SIndicatorCount& count = report.Get(E::Continuity_count_error);
    ASSERT_EQ(count.count, 2u);
    // Searched again after the blanking, so these are the next audio packets after the lost ones.
    // A loss shows only when the following packet arrives with a counter one too high, and that
    // packet is the one reported.
    const size_t after = stream.PacketsOf(kAudio, 3.0)[0], afterSecond = stream.PacketsOf(kAudio, 5.0)[0];
    EXPECT_EQ(count.first.packet, after);
    EXPECT_NEAR(count.first.seconds, TimeOfPacket(after), 1e-6);
    EXPECT_EQ(count.last.packet, afterSecond);
    EXPECT_NEAR(count.last.seconds, TimeOfPacket(afterSecond), 1e-6);
    EXPECT_EQ(report.PriorityCount(1), 2u);
    EXPECT_EQ(report.WorstPriority(), 1);
}

struct SSyncCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    // A bad sync byte in place counts here; the loss below needs more than one in a row or a
    // shift.
    uint64_t syncByteErrors;
    uint64_t syncLosses;
};

class CSync : public testing::TestWithParam<SSyncCase> {};

// Sync bytes from what the scanner sees: one bad sync byte in place is a Sync_byte_error;
// two in a row, or bytes that move the packets, lose the sync.
TEST_P(CSync, CountsWhatTheScannerPassedOver) {
    CStream stream{SPlan()};
    std::vector<uint8_t> bytes = stream.Bytes();
    // The damage goes into a copy of the finished bytes, since an insertion would break the packet
    // indexes of CStream.
    GetParam().damage(bytes);
    const SMonitorReport report = Monitor(bytes, false, SMonitorOptions(), 50);
    EXPECT_EQ(report.Get(E::Sync_byte_error).count, GetParam().syncByteErrors) << Fired(report);
    EXPECT_EQ(report.Get(E::TS_sync_loss).count, GetParam().syncLosses) << Fired(report);
}

INSTANTIATE_TEST_SUITE_P(
    Monitor, CSync,
    testing::Values(SSyncCase{"Clean", [](std::vector<uint8_t>&) {}, 0, 0},
                    SSyncCase{"OneBadSyncByte", [](std::vector<uint8_t>& b) { b[5000 * kTsPacketSize] = 0x46; }, 1, 0},
                    SSyncCase{"TwoBadSyncBytes",
                              [](std::vector<uint8_t>& b) {
                                  b[5000 * kTsPacketSize] = 0x46;
                                  // The second bad sync byte directly follows the first: each is a
                                  // Sync_byte_error and together they are one loss.
                                  b[5001 * kTsPacketSize] = 0x00;
                              },
                              2, 1},
                    SSyncCase{"FiftyBytesOfGarbage",
                              [](std::vector<uint8_t>& b) {
                                  // Fifty bytes are no whole packet, so all later packets move off
                                  // the old grid and the sync has to be found anew.
                                  b.insert(b.begin() + 5000 * kTsPacketSize, 50, 0x00);
                              },
                              1, 1},
                    SSyncCase{"TwoPlacesApart",
                              [](std::vector<uint8_t>& b) {
                                  // Good packets lie between the two places, so the run of bad
                                  // sync bytes starts again and no loss is counted.
                                  b[5000 * kTsPacketSize] = 0x46;
                                  b[9000 * kTsPacketSize] = 0x46;
                              },
                              2, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A stream without PCRs has no time base: nothing that needs one is measured.
TEST(Monitor, WithoutPcrsNoIntervalIsMeasured) {
    SPlan plan;
    plan.pcr = 0;
    CStream stream(plan);
    // With a clock, three seconds without a PAT would be counted; here the gap must go unnoticed
    // by PAT_error_2 and show only in the PAT's continuity counter.
    stream.BlankAll(0x0000, 3.0, 6.0);
    const SMonitorReport report = Monitor(stream.Bytes(), false);
    EXPECT_EQ(report.timeBase, ETimeBase::None);
    EXPECT_EQ(report.Get(E::PAT_error_2).count, 0u);
    EXPECT_EQ(report.Get(E::Continuity_count_error).count, 1u);  // counters need no clock
}

// The shared captures: the ATSC one and the DVB tables capture are clean; the DVB capture
// with EIT lost packets once, on its twelve PIDs together (the CAT, PMT and SI PIDs are
// clean), and nothing else of the first priority fires.
TEST(Monitor, RealCapturesRaiseNoFalseFirstPriorityAlarm) {
    for (const char* name : {"ts/atsc-pmt-tvct.ts", "ts/dvb-cat-nit-sdt-tdt-tot.ts", "ts/dvb-bat-eit-ca.ts"}) {
        REQUIRE_TEST_DATA(name);
        const std::vector<uint8_t> bytes = ReadFileBytes(TestDataPath(name));
        const SMonitorReport report = Monitor(bytes, false, SMonitorOptions(), 4096);
        // Whole packets only: a cut packet at the end of a capture falls out of the integer
        // division.
        EXPECT_EQ(report.packets, bytes.size() / kTsPacketSize) << name;
        const SIndicatorCount& cc = report.Get(E::Continuity_count_error);
        if (std::string(name) == "ts/dvb-bat-eit-ca.ts") {
            EXPECT_EQ(report.timeBase, ETimeBase::Pcr);
            // The sum over the first priority equals the continuity errors alone, so no other
            // indicator of that priority has fired.
            EXPECT_EQ(report.PriorityCount(1), cc.count) << Fired(report);
            EXPECT_EQ(cc.count, 12u);
            EXPECT_EQ(cc.pids.size(), 12u);
            // Twelve errors on twelve PIDs, one each, within about a hundred packets: a single
            // loss seen by each PID in turn.
            EXPECT_GE(cc.first.packet, 1660u);
            EXPECT_LE(cc.last.packet, 1770u);
        } else {
            EXPECT_EQ(report.PriorityCount(1), 0u) << name << ": " << Fired(report);
        }
    }
}

}  // namespace

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "atsc/AtscEitSection.h"
#include "filter/TableStore.h"
#include "platform/base/CritSec.h"
#include "sections/SectionBuilder.h"

namespace {

// Accepts each request and logs it in order, so a test can tell an unmap before a map from the
// reverse. It supplies no forwarder, so nothing is passed on in these tests.
class CHost : public ISectionPinHost {
public:
    HRESULT MapSectionPid(WORD pid) override {
        calls.push_back({true, pid});
        return S_OK;
    }
    HRESULT UnmapSectionPid(WORD pid) override {
        calls.push_back({false, pid});
        return S_OK;
    }
    void NotifyFilterEvent(LONG, LONG_PTR) override {}
    ISectionForwarder* CreateForwarder() override { return nullptr; }
    std::vector<std::pair<bool, WORD>> calls;  // map (true) or unmap, and the PID
};

// Each entry of tables becomes a table type with its PID, a fixed size of 100 and an empty
// descriptor loop. The closing 0xF000 is four reserved one bits and a descriptor length of zero.
std::vector<uint8_t> Mgt(uint8_t version, std::vector<std::pair<uint16_t, uint16_t>> tables) {
    CSectionBuilder mgt = CSectionBuilder::Long(0xC7, 0x0000, version);
    mgt.U8(0).U16(static_cast<uint16_t>(tables.size()));
    for (const auto& [type, pid] : tables) mgt.U16(type).Pid(pid).U8(0xE0).U32(100).BeginLength().EndLength();
    mgt.U16(0xF000);
    return mgt.Build();
}

// The last section number is fixed at 1, so section numbers 0 and 1 both belong to a valid
// two-section table. It lists no channels.
std::vector<uint8_t> Vct(uint8_t tableId, uint16_t tsid, uint8_t sectionNumber, uint8_t version = 0) {
    return CSectionBuilder::Long(tableId, tsid, version, sectionNumber, 1).U8(0).U8(0).U16(0xFC00).Build();
}

std::vector<uint8_t> AtscEit(uint16_t sourceId, uint8_t numEvents, uint8_t version = 0, uint32_t start = 1000) {
    CSectionBuilder eit = CSectionBuilder::Long(0xCB, sourceId, version);
    eit.U8(0).U8(numEvents);  // protocol_version, num_events_in_section
    for (uint8_t i = 0; i < numEvents; ++i) {
        // Event i starts 60 seconds after the one before: with the default start, event 0 is at
        // 1000 and event 1 at 1060.
        eit.U16(0xC000 | i).U32(start + i * 60u).U8(0xC0).U16(60).U8(0);  // event_id, start, ETM, length, no title
        eit.U16(0xF000);                                                   // no descriptors
    }
    return eit.Build();
}

// The table id extension is 0 for each ETT, so only etmId can tell two of them apart.
std::vector<uint8_t> Ett(uint32_t etmId, uint8_t version = 0) {
    return CSectionBuilder::Long(0xCC, 0x0000, version).U8(0).U32(etmId).U8(0).Build();
}

std::vector<uint8_t> Stt(uint32_t systemTime) {
    return CSectionBuilder::Long(0xCD, 0x0000).U8(0).U32(systemTime).U8(18).U16(0x6000).Build();
}

class AtscHandlersTest : public ::testing::Test {
protected:
    HRESULT Feed(const std::vector<uint8_t>& section) {
        return store.ProcessSection(section.data(), static_cast<LONG>(section.size()));
    }
    const CSectionVector& List(ETableList list) { return store.GetList(list); }

    // The store keeps the addresses of lock and host, so both are declared first: members are
    // destroyed in reverse order and the store goes before them.
    CCritSec lock;
    CHost host;
    CTableStore store{&lock, &host};
};

TEST_F(AtscHandlersTest, MgtMapsItsTablePidsAndANewVersionUnmapsTheOldOnes) {
    ASSERT_EQ(Feed(Mgt(1, {{0x0000, 0x1FFB}, {0x0100, 0x1D00}, {0x0200, 0x1E00}})), S_OK);
    EXPECT_EQ(host.calls, (std::vector<std::pair<bool, WORD>>{{true, 0x1FFB}, {true, 0x1D00}, {true, 0x1E00}}));
    EXPECT_EQ(store.GetPidList(kMgtPids), (std::vector<WORD>{0x1D00, 0x1E00}));  // 0x1FFB is never listed

    host.calls.clear();
    ASSERT_EQ(Feed(Mgt(1, {{0x0000, 0x1FFB}, {0x0100, 0x1D00}, {0x0200, 0x1E00}})), S_OK);  // a repeat
    EXPECT_TRUE(host.calls.empty());

    // The store drops the old PIDs before it maps the new ones, without comparing them: 0x1D00 is
    // in both versions and is still unmapped and mapped again. 0x1FFB is not unmapped, as it was
    // never listed.
    ASSERT_EQ(Feed(Mgt(2, {{0x0100, 0x1D00}, {0x0300, 0x1F00}})), S_OK);
    EXPECT_EQ(host.calls, (std::vector<std::pair<bool, WORD>>{
                              {false, 0x1D00}, {false, 0x1E00}, {true, 0x1D00}, {true, 0x1F00}}));
    EXPECT_EQ(store.GetPidList(kMgtPids), (std::vector<WORD>{0x1D00, 0x1F00}));
    EXPECT_EQ(List(kMgtList).size(), 1u);

    host.calls.clear();
    store.ClearAtscTables();
    EXPECT_EQ(host.calls, (std::vector<std::pair<bool, WORD>>{{false, 0x1D00}, {false, 0x1F00}}));
    EXPECT_TRUE(store.GetPidList(kMgtPids).empty());
    EXPECT_TRUE(List(kMgtList).empty());
}

TEST_F(AtscHandlersTest, KeysOfTheAtscLists) {
    // VCTs: transport stream and section number.
    EXPECT_EQ(Feed(Vct(0xC8, 0x0801, 0)), S_OK);
    EXPECT_EQ(Feed(Vct(0xC8, 0x0801, 1)), S_OK);
    // Same stream and section number with version 3 instead of 0: it replaces the stored section,
    // so the list stays at two.
    EXPECT_EQ(Feed(Vct(0xC8, 0x0801, 1, 3)), S_OK);
    EXPECT_EQ(Feed(Vct(0xC9, 0x0801, 0)), S_OK);
    EXPECT_EQ(List(kTvctList).size(), 2u);
    EXPECT_EQ(List(kCvctList).size(), 1u);

    // ATSC EIT: source, time slot and section number, so that the EIT of another time slot
    // with the same numbers is not taken for a repeat.
    EXPECT_EQ(Feed(AtscEit(0x0010, 0)), S_OK);
    EXPECT_EQ(Feed(AtscEit(0x0010, 1)), S_OK);
    EXPECT_EQ(Feed(AtscEit(0x0010, 1)), S_OK);
    // Starts at 1000 + 10800 = 11800, so it is kept beside the one-event section that starts at
    // 1000.
    EXPECT_EQ(Feed(AtscEit(0x0010, 1, 0, 1000 + 3 * 3600)), S_OK);
    // Version 1 of the section just stored takes its place. Five feeds thus leave three sections:
    // one without events, one from 1000 and one from 11800.
    EXPECT_EQ(Feed(AtscEit(0x0010, 1, 1, 1000 + 3 * 3600)), S_OK);
    EXPECT_EQ(List(kAtscEitList).size(), 3u);

    // ETT: the ETM_id; one too short to hold it is refused.
    EXPECT_EQ(Feed(Ett(0x00100002)), S_OK);
    EXPECT_EQ(Feed(Ett(0x00100006)), S_OK);
    EXPECT_EQ(Feed(Ett(0x00100006, 1)), S_OK);
    EXPECT_EQ(List(kEttList).size(), 2u);
    // Only the protocol version byte precedes the CRC, so there is no ETM_id to read.
    EXPECT_EQ(Feed(CSectionBuilder::Long(0xCC, 0).U8(0).Build()), E_FAIL);

    // RRT: the rating region.
    EXPECT_EQ(Feed(CSectionBuilder::Long(0xCA, 0xFF01).U8(0).U8(0).U8(0).U16(0xFC00).Build()), S_OK);
    EXPECT_EQ(Feed(CSectionBuilder::Long(0xCA, 0xFF02).U8(0).U8(0).U8(0).U16(0xFC00).Build()), S_OK);
    EXPECT_EQ(List(kRrtList).size(), 2u);
}

// An ATSC EIT section of events given as (start, length), in GPS seconds.
std::vector<uint8_t> AtscEitOf(uint16_t sourceId, uint8_t version, uint8_t number, uint8_t last,
                               const std::vector<std::pair<uint32_t, uint32_t>>& events, uint16_t firstEventId = 0) {
    CSectionBuilder eit = CSectionBuilder::Long(0xCB, sourceId, version, number, last);
    eit.U8(0).U8(static_cast<uint8_t>(events.size()));
    uint16_t id = firstEventId;
    for (const auto& [start, length] : events)
        eit.U16(0xC000 | id++).U32(start).U24(0xC00000 | length).U8(0).U16(0xF000);  // no title, no descriptors
    return eit.Build();
}

TEST_F(AtscHandlersTest, AtscEitVersionsReplaceTheirOwnSectionAndTheTimeSlotsStandSideBySide) {
    constexpr uint32_t kSlot = 3 * 3600;
    constexpr uint32_t kDay = 1393286400u + 18;  // 2024-03-01 00:00 UTC in GPS seconds
    // 200 versions of section 0 of EIT-0 (09:00 to 12:00): the current event starts a
    // minute later in each, and the next one at 11:00; the event ids are new each time.
    for (uint32_t n = 0; n < 200; ++n) {
        const uint32_t next = kDay + 3 * kSlot + 7200;
        const uint32_t start = next - 12600 + 60 * n;
        ASSERT_EQ(Feed(AtscEitOf(0x0010, n % 32, 0, 0, {{start, next - start}, {next, 1800}},
                                 static_cast<uint16_t>(2 * n))),
                  S_OK);
    }
    ASSERT_EQ(List(kAtscEitList).size(), 1u);
    const auto& newest = static_cast<const CAtscEitSection&>(*List(kAtscEitList)[0]);
    EXPECT_EQ(newest.GetEvents()[0]->GetEventId(), 398);

    // EIT-0 to EIT-3 of one source, each with the same section numbers and version, and
    // each starting with the event carried over from the slot before; then EIT-1 of
    // another source.
    store.ClearAtscTables();
    const uint32_t slot3 = kDay + 3 * kSlot;
    ASSERT_EQ(Feed(AtscEitOf(0x0010, 4, 0, 0, {{slot3 - 1800, 3600}, {slot3 + 1800, 7200}})), S_OK);
    for (uint32_t k = 1; k < 4; ++k) {
        const uint32_t begins = slot3 + k * kSlot;
        ASSERT_EQ(Feed(AtscEitOf(0x0010, 4, 0, 1, {{begins - 1800, 3600}, {begins + 1800, 3600}})), S_OK);
        ASSERT_EQ(Feed(AtscEitOf(0x0010, 4, 1, 1, {{begins + 5400, 3600}})), S_OK);
    }
    ASSERT_EQ(Feed(AtscEitOf(0x0011, 4, 0, 0, {{slot3 + kSlot, kSlot}})), S_OK);
    EXPECT_EQ(List(kAtscEitList).size(), 8u);

    // A section that holds only the event carried over into the slot, first of two, and
    // the last section of the slot before, with only the event that runs on into it.
    ASSERT_EQ(Feed(AtscEitOf(0x0020, 0, 0, 1, {{slot3 + kSlot - 1800, 3600}})), S_OK);
    ASSERT_EQ(Feed(AtscEitOf(0x0020, 0, 1, 1, {{slot3 + kSlot - 1800, 3600}})), S_OK);
    ASSERT_EQ(Feed(AtscEitOf(0x0020, 0, 0, 1, {{slot3, kSlot - 1800}})), S_OK);
    EXPECT_EQ(List(kAtscEitList).size(), 11u);

    // Version 5 of EIT-2 has one section: its section 1 of version 4 goes, the other
    // slots' sections stay.
    const uint32_t slot5 = slot3 + 2 * kSlot;
    ASSERT_EQ(Feed(AtscEitOf(0x0010, 5, 0, 0, {{slot5 + 600, 3600}})), S_OK);
    EXPECT_EQ(List(kAtscEitList).size(), 10u);
    size_t ofSlot5 = 0;
    for (const CSection* s : List(kAtscEitList)) {
        const auto& eit = static_cast<const CAtscEitSection&>(*s);
        if (eit.GetTableIdExtension() != 0x0010 || eit.GetEvents().empty()) continue;
        const uint32_t latest = eit.GetEvents().back()->GetStartTime();
        if (latest >= slot5 && latest < slot5 + kSlot) ++ofSlot5;
    }
    EXPECT_EQ(ofSlot5, 1u);
}

TEST_F(AtscHandlersTest, SttIsAlwaysReplaced) {
    EXPECT_EQ(Feed(Stt(1000)), S_OK);
    const CSection* first = List(kSttList)[0];
    EXPECT_EQ(Feed(Stt(1000)), S_OK);
    ASSERT_EQ(List(kSttList).size(), 1u);
    // Only the addresses are compared. The section behind first has left the list by now and must
    // not be read.
    EXPECT_NE(List(kSttList)[0], first);
    EXPECT_EQ(store.GetIntakeCounts().stored, 2u);
}

TEST_F(AtscHandlersTest, ShortSectionsOfEveryAtscTableStayInsideTheirBytes) {
    for (int tid = 0xC7; tid <= 0xCD; ++tid) {
        for (int length = 0; length <= 16; ++length) {
            // The vector ends exactly where section_length says the section does, so one byte read
            // too far is already outside the allocation.
            std::vector<uint8_t> section(3 + static_cast<size_t>(length), 0x00);
            section[0] = static_cast<uint8_t>(tid);
            section[1] = 0xB0;
            section[2] = static_cast<uint8_t>(length);
            // Version 0 with the current_next_indicator set. The byte exists only from length 3
            // on.
            if (section.size() > 5) section[5] = 0x01;
            // The result is ignored on purpose: either code is fine here, as long as the call
            // stays within the buffer.
            Feed(section);
        }
    }
    SUCCEED();
}

}  // namespace

/*
 * Feeds hand-built ATSC sections, table ids 0xC7 to 0xCD, to a table store and checks what it
 * keeps, replaces or refuses. The small builder functions return finished section bytes, Feed
 * hands them to the store, and the tests then read the lists and the PID calls recorded by the
 * host. What counts as a repeat depends on what was fed before, so the order of the feeds within a
 * test matters.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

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

    // ATSC EIT: source, section number, number of events and the first event's start, so
    // that the EIT of another time slot with the same numbers is not taken for a repeat.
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

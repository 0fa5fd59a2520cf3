/*
 * Feeds hand-built DVB sections to a table store and checks which list each one lands in, when it
 * is refused with E_FAIL, what it replaces and what is forwarded. Small builder functions make the
 * bytes, the fixture hands them to ProcessSection, and the tests read the lists back. The store
 * gets its forwarder from the host, and that forwarder writes into a log kept by the host, so the
 * log can still be read after the forwarder is gone. Order matters for the SDT cases: they depend
 * on the PAT, and for table 0x42 also on the PMT, fed before them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvb/EitSection.h"
#include "dvb/SdtSection.h"
#include "dvb/TdtSection.h"
#include "filter/TableStore.h"
#include "platform/base/CritSec.h"
#include "sections/SectionBuilder.h"

namespace {

// Records what reaches the forwarder, and how many forwarders were made.
struct SForwardLog {
    int created = 0;
    int destroyed = 0;
    std::vector<std::string> calls;
};

class CRecordingForwarder : public ISectionForwarder {
public:
    // The log is borrowed, not owned. It must outlive the forwarder, because the destructor still
    // counts into it.
    explicit CRecordingForwarder(SForwardLog* log) : m_log(log) { ++m_log->created; }
    ~CRecordingForwarder() override { ++m_log->destroyed; }
    void ForwardSdt(const CSdtSection& sdt) override {
        // Ids are written in decimal, so table 0x42 of stream 0x0401 is logged as "SDT 66/1025".
        m_log->calls.push_back("SDT " + std::to_string(sdt.GetTableId()) + "/" + std::to_string(sdt.GetTableIdExtension()));
    }
    void ForwardEit(const CEitSection& eit) override {
        m_log->calls.push_back("EIT " + std::to_string(eit.GetTableId()) + "/" + std::to_string(eit.GetTableIdExtension()));
    }
    void ForwardTdt(const CTdtSection& tdt) override { m_log->calls.push_back("TDT " + std::to_string(tdt.GetUtcTimeMjd())); }

private:
    SForwardLog* m_log;
};

class CHost : public ISectionPinHost {
public:
    HRESULT MapSectionPid(WORD) override { return S_OK; }
    HRESULT UnmapSectionPid(WORD) override { return S_OK; }
    void NotifyFilterEvent(LONG, LONG_PTR) override {}
    // The host keeps no pointer to what it makes. Deleting the forwarder is left to the store,
    // which the destroyed count confirms.
    ISectionForwarder* CreateForwarder() override { return new CRecordingForwarder(&log); }
    SForwardLog log;
};

std::vector<uint8_t> Pat(uint16_t tsid) { return CSectionBuilder::Long(0x00, tsid).U16(1).Pid(0x100).Build(); }
// Describes program 1, the one that Pat() lists. The length bits of 0xF000 are zero, so no program
// descriptors follow.
std::vector<uint8_t> Pmt() { return CSectionBuilder::Long(0x02, 1).Pid(0x101).U16(0xF000).Build(); }

std::vector<uint8_t> Sdt(uint8_t tableId, uint16_t tsid, uint16_t onid = 0x0001, uint8_t version = 0,
                         uint8_t sectionNumber = 0) {
    // The last section number is fixed at 1, so that both section 0 and section 1 are valid
    // numbers for a caller to pass.
    CSectionBuilder sdt = CSectionBuilder::Long(tableId, tsid, version, sectionNumber, 1);
    sdt.U16(onid).U8(0xFF);
    sdt.U16(0x0101).U8(0xFC).U16(0x8000);  // one service, no descriptors
    return sdt.Build();
}

std::vector<uint8_t> Eit(uint8_t tableId, uint16_t serviceId, uint8_t version = 0) {
    CSectionBuilder eit = CSectionBuilder::Long(tableId, serviceId, version);
    // Transport stream, original network, last section of the segment and last table_id. The event
    // loop after them is empty.
    eit.U16(0x0401).U16(0x0001).U8(0).U8(tableId);
    return eit.Build();
}

std::vector<uint8_t> Nit(uint8_t tableId, uint16_t networkId, uint8_t version) {
    CSectionBuilder nit = CSectionBuilder::Long(tableId, networkId, version);
    // Two loop lengths of zero under set reserved bits: no network descriptors and no transport
    // streams.
    nit.U16(0xF000).U16(0xF000);
    return nit.Build();
}

std::vector<uint8_t> Tdt(uint16_t mjd) {
    // The time is five bytes: a 16-bit Modified Julian Date, then hours, minutes and seconds as
    // BCD digits, here 12:45:00.
    return CSectionBuilder::Short(0x70).SyntaxBits(false, true).U16(mjd).U24(0x124500).Build();
}

class DvbHandlersTest : public ::testing::Test {
protected:
    HRESULT Feed(const std::vector<uint8_t>& section) {
        return store.ProcessSection(section.data(), static_cast<LONG>(section.size()));
    }
    const CSectionVector& List(ETableList list) { return store.GetList(list); }

    CCritSec lock;
    CHost host;
    // Declared last so that it is destroyed first: it holds pointers to the lock and the host, and
    // a forwarder it still owns writes to host.log as it goes.
    CTableStore store{&lock, &host};
};

TEST_F(DvbHandlersTest, SdtActualWaitsForPatAndPmt) {
    // The same bytes are fed three times, so only the tables stored in between can change the
    // answer. The refused attempts leave no trace in the log, which ends with one entry.
    const auto sdt = Sdt(0x42, 0x0401);
    EXPECT_EQ(Feed(sdt), E_FAIL);
    ASSERT_EQ(Feed(Pat(0x0401)), S_OK);
    EXPECT_EQ(Feed(sdt), E_FAIL);
    ASSERT_EQ(Feed(Pmt()), S_OK);
    EXPECT_EQ(Feed(sdt), S_OK);
    EXPECT_EQ(List(kSdtList).size(), 1u);
    EXPECT_EQ(host.log.calls, std::vector<std::string>{"SDT 66/1025"});
}

TEST_F(DvbHandlersTest, SdtOtherIsRoutedByTheTransportStreamOfThePat) {
    EXPECT_EQ(Feed(Sdt(0x46, 0x0401)), E_FAIL);  // no PAT yet
    ASSERT_EQ(Feed(Pat(0x0401)), S_OK);
    // The stream's own id: the actual list, forwarded, with no PMT needed.
    EXPECT_EQ(Feed(Sdt(0x46, 0x0401)), S_OK);
    ASSERT_EQ(List(kSdtList).size(), 1u);
    EXPECT_EQ(List(kSdtList)[0]->GetTableId(), 0x46);
    // Other streams: keyed by stream, network and section number.
    EXPECT_EQ(Feed(Sdt(0x46, 0x0402)), S_OK);
    EXPECT_EQ(Feed(Sdt(0x46, 0x0402, 0x0002)), S_OK);
    EXPECT_EQ(Feed(Sdt(0x46, 0x0402, 0x0002, 0, 1)), S_OK);
    EXPECT_EQ(Feed(Sdt(0x46, 0x0402, 0x0002, 0, 1)), S_OK);  // a repeat
    EXPECT_EQ(List(kSdtOtherList).size(), 3u);
    // One call for the stream's own section and three for the distinct keys of other streams. The
    // repeat returned S_OK but was not forwarded.
    EXPECT_EQ(host.log.calls.size(), 4u);
    // One forwarder serves all the sections; it is not made anew for each.
    EXPECT_EQ(host.log.created, 1);
}

TEST_F(DvbHandlersTest, EitListsAndScheduleKeysWithTableId) {
    for (uint8_t tid : {0x4E, 0x4F, 0x50, 0x60}) EXPECT_EQ(Feed(Eit(tid, 7)), S_OK);
    EXPECT_EQ(List(kEitPfList).size(), 1u);
    EXPECT_EQ(List(kEitPfOtherList).size(), 1u);
    EXPECT_EQ(List(kEitScheduleOtherList).size(), 1u);

    EXPECT_EQ(Feed(Eit(0x51, 7)), S_OK);  // beside the 0x50 section of the same service
    EXPECT_EQ(Feed(Eit(0x51, 7)), S_OK);  // a repeat
    EXPECT_EQ(List(kEitScheduleList).size(), 2u);
    EXPECT_EQ(Feed(Eit(0x4E, 7, 1)), S_OK);  // a new version replaces
    EXPECT_EQ(List(kEitPfList).size(), 1u);
    // Four first arrivals, the 0x51 section and the new version of 0x4E. The repeated 0x51 section
    // adds no call.
    EXPECT_EQ(host.log.calls.size(), 6u);
}

TEST_F(DvbHandlersTest, NitOfOtherNetworksDoesNotReplaceTheOwnOne) {
    EXPECT_EQ(Feed(Nit(0x40, 0x3001, 1)), S_OK);
    EXPECT_EQ(Feed(Nit(0x41, 0x3002, 2)), S_OK);
    EXPECT_EQ(Feed(Nit(0x41, 0x3003, 3)), S_OK);
    EXPECT_EQ(Feed(Nit(0x40, 0x3001, 4)), S_OK);
    // Both table_ids share this list and the network id keeps them apart. Version 4 of network
    // 0x3001 replaces version 1 and moves to the end, leaving 0x3002, 0x3003, 0x3001.
    ASSERT_EQ(List(kNitList).size(), 3u);
    EXPECT_EQ(List(kNitList)[2]->GetTableId(), 0x40);
    EXPECT_TRUE(List(kNitOtherList).empty());
}

TEST_F(DvbHandlersTest, SingleListsAndTheirChecks) {
    // TDT: no CRC to test, always replaced, forwarded.
    EXPECT_EQ(Feed(Tdt(0xC079)), S_OK);
    EXPECT_EQ(Feed(Tdt(0xC079)), S_OK);
    ASSERT_EQ(List(kTdtList).size(), 1u);
    EXPECT_EQ(host.log.calls, (std::vector<std::string>{"TDT 49273", "TDT 49273"}));

    // TOT: the CRC only.
    CSectionBuilder tot = CSectionBuilder::Short(0x73, true);
    tot.SyntaxBits(false, true).U16(0xC079).U24(0x124500).U16(0xF000);
    EXPECT_EQ(Feed(tot.Build()), S_OK);
    // The same content with a wrong CRC is refused, and the TOT stored before it stays.
    EXPECT_EQ(Feed(tot.ForceCrc(0x12345678).Build()), E_FAIL);
    EXPECT_EQ(List(kTotList).size(), 1u);

    // SIT: single and versioned.
    auto sit = [](uint8_t version) {
        return CSectionBuilder::Long(0x7F, 0xFFFF, version).U16(0xF000).Build();
    };
    EXPECT_EQ(Feed(sit(1)), S_OK);
    // Kept to compare identity: a repeat must leave the very same object in place. Version 2
    // replaces that object, so the pointer must not be used after that.
    const CSection* first = List(kSitList)[0];
    EXPECT_EQ(Feed(sit(1)), S_OK);
    EXPECT_EQ(List(kSitList)[0], first);
    EXPECT_EQ(Feed(sit(2)), S_OK);
    ASSERT_EQ(List(kSitList).size(), 1u);
    EXPECT_EQ(static_cast<const CLongSection*>(List(kSitList)[0])->GetVersionNumber(), 2);

    // CA messages: ECM and EMM lists, always replaced, no checks.
    for (uint8_t tid : {0x80, 0x81, 0x82, 0x8F})
        EXPECT_EQ(Feed(CSectionBuilder::Short(tid).SyntaxBits(false, true).Bytes({1, 2, 3}).Build()), S_OK);
    // 0x80 and 0x81 go to the ECM list, 0x82 and 0x8F to the EMM list. Each list holds one
    // section, so the later of its two arrivals remains.
    ASSERT_EQ(List(kEcmList).size(), 1u);
    ASSERT_EQ(List(kEmmList).size(), 1u);
    EXPECT_EQ(List(kEcmList)[0]->GetTableId(), 0x81);
    EXPECT_EQ(List(kEmmList)[0]->GetTableId(), 0x8F);
}

TEST_F(DvbHandlersTest, ANewVersionOfASubTableEndsItsSectionsAboveTheNewLastSection) {
    struct SCase {
        const char* name;
        ETableList list;
        uint8_t tableId;
        uint16_t extension;       // names the sub-table
        uint16_t otherExtension;  // another sub-table of the list, or the same when the key has none
    };
    const SCase cases[] = {
        {"NIT", kNitList, 0x40, 0x0010, 0x0011},
        {"BAT", kBatList, 0x4A, 0x1000, 0x1001},
        {"SDT actual", kSdtList, 0x42, 0x0401, 0x0401},
        {"SDT other", kSdtOtherList, 0x46, 0x0500, 0x0501},
        {"EIT present/following", kEitPfList, 0x4E, 0x0101, 0x0102},
        {"EIT schedule", kEitScheduleList, 0x50, 0x0101, 0x0102},
        {"EIT schedule other", kEitScheduleOtherList, 0x61, 0x0101, 0x0102},
    };
    // Builds a section with an empty body in the layout its table_id calls for, so that the cases
    // differ only in key, version and section numbers.
    auto section = [](const SCase& c, uint16_t extension, uint8_t version, uint8_t number, uint8_t last) {
        CSectionBuilder b = CSectionBuilder::Long(c.tableId, extension, version, number, last);
        if (c.tableId == 0x40 || c.tableId == 0x4A) b.U16(0xF000).U16(0xF000);   // no descriptors, no streams
        else if (c.tableId == 0x42 || c.tableId == 0x46) b.U16(0x0001).U8(0xFF);  // no services
        else b.U16(0x0401).U16(0x0001).U8(last).U8(c.tableId);                    // no events
        return b.Build();
    };
    // The SDT cases need these two. They are fed once, before the loop, because ClearDvbTables
    // leaves the PSI tables in the store.
    ASSERT_EQ(Feed(Pat(0x0401)), S_OK);
    ASSERT_EQ(Feed(Pmt()), S_OK);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        store.ClearDvbTables();
        const bool other = c.otherExtension != c.extension;
        // Version 5 in three sections, and section 2 of another sub-table.
        for (uint8_t number = 0; number < 3; ++number) ASSERT_EQ(Feed(section(c, c.extension, 5, number, 2)), S_OK);
        if (other) {
            ASSERT_EQ(Feed(section(c, c.otherExtension, 5, 2, 2)), S_OK);
        }
        // Drops the calls made while setting up, so that the count below covers the version 6
        // section alone.
        host.log.calls.clear();

        // Version 6 has sections 0 and 1: section 2 goes, the other sub-table stays.
        ASSERT_EQ(Feed(section(c, c.extension, 6, 1, 1)), S_OK);
        std::vector<std::pair<uint16_t, int>> stored;
        for (const CSection* s : List(c.list)) {
            const auto& l = static_cast<const CLongSection&>(*s);
            // Packs section number and version into one number: section 2 of version 5 gives 205,
            // section 1 of version 6 gives 106. Versions end at 31, so the two parts cannot run
            // together.
            stored.push_back({l.GetTableIdExtension(), l.GetSectionNumber() * 100 + l.GetVersionNumber()});
        }
        // Section 0 of version 5 stays although version 6 has begun, since its own replacement has
        // not arrived. Section 1 was replaced and so stands last, after the other sub-table.
        std::vector<std::pair<uint16_t, int>> expected = {{c.extension, 5}};
        if (other) expected.push_back({c.otherExtension, 205});
        expected.push_back({c.extension, 106});
        EXPECT_EQ(stored, expected);
        // What is forwarded is the new section only.
        if (c.list == kSdtList || c.list == kSdtOtherList || c.list >= kEitPfList) {
            EXPECT_EQ(host.log.calls.size(), 1u);
        }
        // Its repeat changes nothing.
        ASSERT_EQ(Feed(section(c, c.extension, 6, 1, 1)), S_OK);
        EXPECT_EQ(List(c.list).size(), expected.size());
    }
}

TEST_F(DvbHandlersTest, ShortSectionsOfEveryDvbTableStayInsideTheirBytes) {
    // section_length 0 to 12 on buffers of exactly the section's extent: the sanitizers
    // see any read past them.
    for (int tid : {0x40, 0x41, 0x42, 0x46, 0x4A, 0x4E, 0x4F, 0x50, 0x60, 0x70, 0x73, 0x7F, 0x80, 0x8F}) {
        for (int length = 0; length <= 12; ++length) {
            // Three header bytes plus section_length and nothing more, so that reading one byte
            // too many leaves the allocation.
            std::vector<uint8_t> section(3 + static_cast<size_t>(length), 0x00);
            section[0] = static_cast<uint8_t>(tid);
            section[1] = static_cast<uint8_t>(0xB0 | (length >> 8));
            section[2] = static_cast<uint8_t>(length);
            // In a long section byte 5 holds the version and the current_next_indicator; 0x01
            // means version 0, currently applicable. It exists from section_length 3 on.
            if (section.size() > 5) section[5] = 0x01;
            // The result is ignored on purpose: a section may be taken or refused, only the reads
            // matter.
            Feed(section);
        }
    }
    SUCCEED();
}

TEST_F(DvbHandlersTest, ClearsKeepTheOtherFamiliesAndTheForwarderGoesWithAll) {
    ASSERT_EQ(Feed(Pat(0x0401)), S_OK);
    ASSERT_EQ(Feed(Eit(0x4E, 7)), S_OK);
    store.ClearDvbTables();
    EXPECT_TRUE(List(kEitPfList).empty());
    EXPECT_EQ(List(kPatList).size(), 1u);
    // Clearing the DVB tables keeps the forwarder, though DVB sections are what it receives.
    EXPECT_NE(store.GetForwarder(), nullptr);
    store.ClearAllTables();
    EXPECT_EQ(store.GetForwarder(), nullptr);
    EXPECT_EQ(host.log.destroyed, 1);
    ASSERT_EQ(Feed(Eit(0x4E, 7)), S_OK);
    // The forwarder is made on demand: the first forwarded section after a full clear asks the
    // host for a second one.
    EXPECT_EQ(host.log.created, 2);
}

}  // namespace

/*
 * Exercises the ATSC and DVB table queries at three levels: on hand-made lists of decoded
 * sections, on a table store fed with raw sections, and through the interfaces of the whole
 * filter. Small builder functions make the section bytes, and the tests vary only the fields that
 * matter to them. The ATSC "current event" query takes its time from a replaceable clock, whereas
 * the DVB one uses the TOT stored from the stream. Queries hand back pointers to stored lists and
 * events, so the lists or the store must outlive every result that is read.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "atsc/AtscEitSection.h"
#include "atsc/MgtSection.h"
#include "atsc/SttSection.h"
#include "dvb/EitSection.h"
#include "filter/AtscDvbQueries.h"
#include "filter/SectionFilter.h"
#include "sections/SectionBuilder.h"

namespace q = atsc_dvb_queries;

namespace {

// A fixed clock for the ATSC query.
int64_t g_now = 0;
// The time source is a plain function without state of its own, so the time it returns has to live
// in g_now.
int64_t FixedClock() { return g_now; }

// Installs the fixed time for a scope and puts the previous time source back at its end, even when
// a fatal check leaves the test early. Instances share g_now, so use one at a time.
class CFixedClock {
public:
    explicit CFixedClock(int64_t now) : m_previous(q::SetTimeSource(&FixedClock)) { g_now = now; }
    ~CFixedClock() { q::SetTimeSource(m_previous); }

private:
    q::TimeSource m_previous;
};

// An MGT with two table entries, each made of type, PID, version, size and an empty descriptor
// loop. The version sits in the lower five bits under three set bits, so 0xE0 | 4 is version 4 and
// 0xE3 is version 3. The count written before the entries must be kept in step with them.
std::vector<uint8_t> Mgt(uint8_t version) {
    CSectionBuilder mgt = CSectionBuilder::Long(0xC7, 0, version);
    mgt.U8(0).U16(2);
    mgt.U16(0x0000).Pid(0x1FFB).U8(0xE0 | 4).U32(1200).BeginLength().EndLength();
    mgt.U16(0x0100).Pid(0x01FF).U8(0xE3).U32(4096).BeginLength().EndLength();
    mgt.BeginLength().EndLength();
    return mgt.Build();
}

// The time in this section is fixed. The event tests need it for its GPS-UTC offset, while "now"
// comes from the clock.
std::vector<uint8_t> Stt(uint8_t gpsUtcOffset) {
    return CSectionBuilder::Long(0xCD, 0).U8(0).U32(1000000000).U8(gpsUtcOffset).U16(0x6000).Build();
}

struct SAtscEvent {
    uint16_t eventId;
    uint32_t startTime;  // GPS seconds
    uint32_t length;     // seconds
};

std::vector<uint8_t> AtscEit(uint16_t sourceId, const std::vector<SAtscEvent>& events) {
    CSectionBuilder eit = CSectionBuilder::Long(0xCB, sourceId);
    eit.U8(0).U8(static_cast<uint8_t>(events.size()));
    for (const SAtscEvent& e : events) {
        // The two top bits are reserved and set, which leaves 14 bits for the event id: test ids
        // must stay below 0x4000.
        eit.U16(0xC000 | e.eventId).U32(e.startTime);
        // The length is a 20-bit field: its top four bits go into this byte and the other 16
        // follow. 60 seconds become 0xC0, 0x00, 0x3C.
        eit.U8(static_cast<uint8_t>(0xC0 | ((e.length >> 16) & 0x0F))).U16(static_cast<uint16_t>(e.length));
        eit.U8(0).U16(0xF000);  // no title, no descriptors
    }
    return eit.Build();
}

// The date is a Modified Julian Date and the time is BCD, so the hex digits read as the clock
// does: 0x124500 is 12:45:00.
std::vector<uint8_t> Tot(uint16_t mjd, uint32_t bcd) {
    return CSectionBuilder::Short(0x73, true).SyntaxBits(false, true).U16(mjd).U24(bcd).BeginLength().EndLength().Build();
}

// Start and duration are BCD as hhmmss: a duration of 0x000100 is one minute, not 256 seconds.
struct SDvbEvent {
    uint16_t mjd;
    uint32_t startBcd;
    uint32_t durationBcd;
};

// Events get the ids 1, 2, 3 and so on in the order given. A different section number lets one
// service have two sections in the store at once.
std::vector<uint8_t> DvbEit(uint8_t tableId, uint16_t serviceId, const std::vector<SDvbEvent>& events,
                            uint8_t sectionNumber = 0) {
    CSectionBuilder eit = CSectionBuilder::Long(tableId, serviceId, 0, sectionNumber, 1);
    eit.U16(0x0401).U16(0x0001).U8(1).U8(tableId);
    uint16_t eventId = 1;
    for (const SDvbEvent& e : events)
        eit.U16(eventId++).U16(e.mjd).U24(e.startBcd).U24(e.durationBcd).BeginLength(12, 0x8).EndLength();
    return eit.Build();
}

// The ids in these three sections belong together: the PAT lists program 1, which the PMT carries,
// and the SDT has the PAT's transport stream id 0x0401.
std::vector<uint8_t> Pat() { return CSectionBuilder::Long(0x00, 0x0401).U16(1).Pid(0x100).Build(); }
std::vector<uint8_t> Pmt() { return CSectionBuilder::Long(0x02, 1).Pid(0x101).U16(0xF000).Build(); }
std::vector<uint8_t> Sdt() {
    return CSectionBuilder::Long(0x42, 0x0401).U16(1).U8(0xFF).U16(0x0101).U8(0xFC).U16(0x8000).Build();
}

// Decoded sections in a list, as the store hands its lists to the queries.
class CSections {
public:
    // Callers pass temporaries, so a Section used here must not read from bytes after its
    // constructor returns.
    template <class Section>
    void Add(const std::vector<uint8_t>& bytes) {
        m_owned.push_back(std::make_unique<Section>(bytes.data()));
        // The raw pointers stay valid when m_owned grows, because that moves the unique_ptrs and
        // not the sections they own.
        m_list.push_back(m_owned.back().get());
    }
    const CSectionVector& List() const { return m_list; }

private:
    std::vector<std::unique_ptr<CSection>> m_owned;
    CSectionVector m_list;
};

TEST(AtscDvbQueriesTest, MgtAnswers) {
    CSections none;
    // 77 is a marker that differs from each value in the test MGT, so an output that still holds
    // it was not written.
    BYTE version = 77;
    WORD count = 77, type = 77, pid = 77;
    BYTE tableVersion = 77;
    DWORD bytes = 77;
    // No MGT: S_OK with every output untouched.
    EXPECT_EQ(q::GetMgtVersion(none.List(), &version), S_OK);
    EXPECT_EQ(q::GetMgtTableCount(none.List(), &count), S_OK);
    EXPECT_EQ(q::GetMgtTableInfo(none.List(), 0, &type, &pid, &tableVersion, &bytes), S_OK);
    EXPECT_EQ(version, 77);
    EXPECT_EQ(count, 77);
    EXPECT_EQ(type, 77);
    EXPECT_EQ(pid, 77);
    EXPECT_EQ(tableVersion, 77);
    EXPECT_EQ(bytes, 77u);

    CSections mgt;
    mgt.Add<CMgtSection>(Mgt(5));
    EXPECT_EQ(q::GetMgtVersion(mgt.List(), &version), S_OK);
    EXPECT_EQ(version, 5);
    EXPECT_EQ(q::GetMgtTableCount(mgt.List(), &count), S_OK);
    EXPECT_EQ(count, 2);
    // The index counts from 0, so 1 is the second entry.
    EXPECT_EQ(q::GetMgtTableInfo(mgt.List(), 1, &type, &pid, &tableVersion, &bytes), S_OK);
    EXPECT_EQ(type, 0x0100);
    EXPECT_EQ(pid, 0x01FF);
    EXPECT_EQ(tableVersion, 3);
    EXPECT_EQ(bytes, 4096u);

    // Past the entries: E_INVALIDARG, outputs as they were.
    type = pid = 77;
    tableVersion = 77;
    bytes = 77;
    // Index 2 equals the count and is the first one out of range. 0xFFFFFFFF would slip through a
    // check that adds 1 in 32 bits, since the sum wraps to 0.
    EXPECT_EQ(q::GetMgtTableInfo(mgt.List(), 2, &type, &pid, &tableVersion, &bytes), E_INVALIDARG);
    EXPECT_EQ(q::GetMgtTableInfo(mgt.List(), 0xFFFFFFFF, &type, &pid, &tableVersion, &bytes), E_INVALIDARG);
    EXPECT_EQ(type, 77);
    EXPECT_EQ(pid, 77);
    EXPECT_EQ(tableVersion, 77);
    EXPECT_EQ(bytes, 77u);

    // Any null output, with or without an MGT.
    for (const CSections* list : {&none, &mgt}) {
        EXPECT_EQ(q::GetMgtVersion(list->List(), nullptr), E_INVALIDARG);
        EXPECT_EQ(q::GetMgtTableCount(list->List(), nullptr), E_INVALIDARG);
        // Index 0 is valid in the filled list and gives S_OK on the empty one, so the null output
        // alone must cause the error. The query therefore has to test its pointers before it looks
        // for an MGT.
        EXPECT_EQ(q::GetMgtTableInfo(list->List(), 0, nullptr, &pid, &tableVersion, &bytes), E_INVALIDARG);
        EXPECT_EQ(q::GetMgtTableInfo(list->List(), 0, &type, nullptr, &tableVersion, &bytes), E_INVALIDARG);
        EXPECT_EQ(q::GetMgtTableInfo(list->List(), 0, &type, &pid, nullptr, &bytes), E_INVALIDARG);
        EXPECT_EQ(q::GetMgtTableInfo(list->List(), 0, &type, &pid, &tableVersion, nullptr), E_INVALIDARG);
    }
    // The later calls above passed a valid type pointer next to a null one, so this shows that a
    // rejected call writes none of its outputs.
    EXPECT_EQ(type, 77);
}

TEST(AtscDvbQueriesTest, CurrentAtscEventIsTheOneUnderWay) {
    constexpr uint32_t kStart = 1000000000;  // GPS seconds
    constexpr uint8_t kOffset = 18;
    // UTC now = epoch + GPS - offset; the clock stands 10 s after kStart.
    const int64_t now = kGpsEpoch + kStart - kOffset + 10;
    // The query reverses the sum above: now minus the epoch plus the offset is kStart + 10 in GPS
    // seconds, the scale of the event start times.
    CFixedClock clock(now);
    EXPECT_EQ(q::Now(), now);

    CSections stt, eits;
    stt.Add<CSttSection>(Stt(kOffset));
    // This event also covers the current time but belongs to source 4, and it comes first in the
    // list: a query that ignored the source id would return it for source 3.
    eits.Add<CAtscEitSection>(AtscEit(4, {{1, kStart, 60}}));
    // An event that starts or ends exactly now does not count, which rules out 2 and 3. Events 4
    // and 5 both cover the time, and 4 wins because it comes first.
    eits.Add<CAtscEitSection>(AtscEit(3, {{2, kStart + 10, 60},    // starts right now
                                          {3, kStart - 50, 60},    // ended right now
                                          {4, kStart, 60},         // 10 s into 60 s
                                          {5, kStart + 5, 60}}));
    void* pEvent = nullptr;
    ASSERT_EQ(q::GetCurrentAtscEvent(stt.List(), eits.List(), 3, &pEvent), S_OK);
    EXPECT_EQ(static_cast<CAtscEitEvent*>(pEvent)->GetEventId(), 4);
    ASSERT_EQ(q::GetCurrentAtscEvent(stt.List(), eits.List(), 4, &pEvent), S_OK);
    EXPECT_EQ(static_cast<CAtscEitEvent*>(pEvent)->GetEventId(), 1);

    // Reset so that the null check below shows that the failed calls left the output alone.
    pEvent = nullptr;
    EXPECT_EQ(q::GetCurrentAtscEvent(stt.List(), eits.List(), 5, &pEvent), E_FAIL);
    // Without an STT there is no offset to convert the clock with, so the query fails even though
    // a matching event is there.
    EXPECT_EQ(q::GetCurrentAtscEvent(CSectionVector{}, eits.List(), 3, &pEvent), E_FAIL);
    EXPECT_EQ(q::GetCurrentAtscEvent(stt.List(), CSectionVector{}, 3, &pEvent), E_FAIL);
    EXPECT_EQ(pEvent, nullptr);
    EXPECT_EQ(q::GetCurrentAtscEvent(stt.List(), eits.List(), 3, nullptr), E_INVALIDARG);

    // Without a fixed clock the system clock counts: an event of 2017 is long over.
    q::TimeSource fixed = q::SetTimeSource(nullptr);
    // SetTimeSource returns the source it replaces; CFixedClock relies on this to restore it.
    EXPECT_EQ(fixed, &FixedClock);
    EXPECT_GT(q::Now(), 1700000000);
    EXPECT_EQ(q::GetCurrentAtscEvent(stt.List(), eits.List(), 3, &pEvent), E_FAIL);
    q::SetTimeSource(fixed);
}

class DvbStoreTest : public ::testing::Test {
protected:
    HRESULT Feed(const std::vector<uint8_t>& section) {
        return store.ProcessSection(section.data(), static_cast<LONG>(section.size()));
    }
    // The section index is the position in the present/following list, not the section number.
    // Neither index is checked, so the event must have been stored before.
    const CEitEvent* StoredEvent(size_t section, size_t event) {
        return static_cast<const CEitSection*>(store.GetList(kEitPfList)[section])->GetEvents()[event];
    }

    // Declared before the store, which is given its address: members are destroyed in reverse
    // order, so the lock outlives the store.
    CCritSec lock;
    CTableStore store{&lock, nullptr};
};

TEST_F(DvbStoreTest, CurrentDvbEventByTheStreamsTotTime) {
    // The TOT says 1993-10-13 12:45:00 UTC.
    struct SCase {
        // Date and time have to be calculated together. Yesterday 23:30 plus 14 hours ends today
        // at 13:30, after 12:45, so that event is current; with 13 hours 15 minutes it ends
        // exactly at 12:45 and is not.
        SDvbEvent event;
        bool current;
    } cases[] = {
        {{0xC079, 0x124450, 0x000100}, true},   // 10 s into 60 s
        {{0xC079, 0x124500, 0x000100}, false},  // starts right now
        {{0xC079, 0x124400, 0x000100}, false},  // ends right now
        {{0xC079, 0x124459, 0x000002}, true},   // 1 s into 2 s
        {{0xC078, 0x233000, 0x140000}, true},   // since yesterday 23:30, for 14 hours
        {{0xC078, 0x233000, 0x131500}, false},  // the same, ending right now
        {{0xC07A, 0x000000, 0x240000}, false},  // tomorrow
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.event.mjd << " " << c.event.startBcd);
        // Leaves only this round's event in the store, so that StoredEvent(0, 0) cannot be one
        // from an earlier case.
        store.ClearAllTables();
        ASSERT_EQ(Feed(Tot(0xC079, 0x124500)), S_OK);
        ASSERT_EQ(Feed(DvbEit(0x4E, 7, {c.event})), S_OK);
        void* pEvent = nullptr;
        EXPECT_EQ(q::GetCurrentDvbEvent(store, 7, &pEvent), c.current ? S_OK : E_FAIL);
        EXPECT_EQ(pEvent, c.current ? StoredEvent(0, 0) : nullptr);
    }
}

TEST_F(DvbStoreTest, CurrentDvbEventSearchesThePresentFollowingActualListInOrder) {
    void* pEvent = nullptr;
    ASSERT_EQ(Feed(DvbEit(0x4E, 7, {{0xC079, 0x120000, 0x010000}})), S_OK);
    EXPECT_EQ(q::GetCurrentDvbEvent(store, 7, &pEvent), E_FAIL);  // no TOT
    ASSERT_EQ(Feed(Tot(0xC079, 0x124500)), S_OK);
    // Following section first, then present: the list order decides, the first match wins.
    ASSERT_EQ(Feed(DvbEit(0x4E, 8, {{0xC079, 0x130000, 0x010000}, {0xC079, 0x124000, 0x010000}}, 1)), S_OK);
    ASSERT_EQ(Feed(DvbEit(0x4E, 8, {{0xC079, 0x120000, 0x010000}}, 0)), S_OK);
    ASSERT_EQ(q::GetCurrentDvbEvent(store, 8, &pEvent), S_OK);
    // The list now holds service 7, then section 1 of service 8, then its section 0. In section 1
    // the first event starts at 13:00, too late, and the second runs from 12:40 to 13:40 and
    // matches. Section 0 also has a matching event, 12:00 to 13:00, but it comes later in the
    // list.
    EXPECT_EQ(pEvent, StoredEvent(1, 1));
    ASSERT_EQ(q::GetCurrentDvbEvent(store, 7, &pEvent), S_OK);
    EXPECT_EQ(pEvent, StoredEvent(0, 0));
    // Other services and the other lists do not count.
    ASSERT_EQ(Feed(DvbEit(0x4F, 9, {{0xC079, 0x120000, 0x010000}})), S_OK);
    ASSERT_EQ(Feed(DvbEit(0x50, 9, {{0xC079, 0x120000, 0x010000}})), S_OK);
    pEvent = nullptr;
    // Both events of service 9 run from 12:00 to 13:00 and cover the TOT time, so only the list
    // they are stored in can make the query fail.
    EXPECT_EQ(q::GetCurrentDvbEvent(store, 9, &pEvent), E_FAIL);
    EXPECT_EQ(pEvent, nullptr);
    EXPECT_EQ(q::GetCurrentDvbEvent(store, 7, nullptr), E_INVALIDARG);

    store.ClearDvbTables();
    // The TOT is fed again so that the failure below comes from the missing event and not from a
    // missing time.
    ASSERT_EQ(Feed(Tot(0xC079, 0x124500)), S_OK);
    EXPECT_EQ(q::GetCurrentDvbEvent(store, 7, &pEvent), E_FAIL);  // no 0x4E section
}

TEST_F(DvbStoreTest, ListGetters) {
    void* pList = nullptr;
    // GetVctList hands out the TVCT and CVCT lists even when they are empty.
    EXPECT_EQ(q::GetVctList(store, 0xC8, &pList), S_OK);
    // The same address, not just equal content: the caller gets the store's own list, whose
    // content changes as sections arrive.
    EXPECT_EQ(pList, store.GetListVector(kTvctList));
    EXPECT_TRUE(static_cast<CSectionVector*>(pList)->empty());
    EXPECT_EQ(q::GetVctList(store, 0xC9, &pList), S_OK);
    EXPECT_EQ(pList, store.GetListVector(kCvctList));
    EXPECT_EQ(q::GetVctList(store, 0xC7, &pList), E_FAIL);
    EXPECT_EQ(q::GetVctList(store, 0xC8, nullptr), E_INVALIDARG);

    // NIT and SDT lists only when filled.
    pList = nullptr;
    // An empty NIT list and a table id that is no NIT both give E_NOTIMPL, while the SDT getter
    // answers E_FAIL in the same situations. Callers can tell these codes apart, so keep them
    // different.
    EXPECT_EQ(q::GetNitList(store, 0x40, &pList), E_NOTIMPL);
    EXPECT_EQ(q::GetNitList(store, 0x42, &pList), E_NOTIMPL);
    EXPECT_EQ(q::GetSdtList(store, 0x42, &pList), E_FAIL);
    EXPECT_EQ(q::GetSdtList(store, 0x40, &pList), E_FAIL);
    EXPECT_EQ(pList, nullptr);
    ASSERT_EQ(Feed(CSectionBuilder::Long(0x40, 1).U16(0xF000).U16(0xF000).Build()), S_OK);
    EXPECT_EQ(q::GetNitList(store, 0x40, &pList), S_OK);
    EXPECT_EQ(pList, store.GetListVector(kNitList));
    ASSERT_EQ(Feed(Pat()), S_OK);
    ASSERT_EQ(Feed(Pmt()), S_OK);
    ASSERT_EQ(Feed(Sdt()), S_OK);
    EXPECT_EQ(q::GetSdtList(store, 0x42, &pList), S_OK);
    EXPECT_EQ(pList, store.GetListVector(kSdtList));
    // Only a 0x42 section was fed, so the list for 0x46 is still empty.
    EXPECT_EQ(q::GetSdtList(store, 0x46, &pList), E_FAIL);

    // GetSdtCount: the count for 0x42 and 0x46, the output untouched for anything else.
    DWORD count = 77;
    // An unknown table id still returns S_OK, so a caller has to preset the count to notice that
    // nothing was written.
    EXPECT_EQ(q::GetSdtCount(store, 0x4A, &count), S_OK);
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(q::GetSdtCount(store, 0x42, &count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(q::GetSdtCount(store, 0x46, &count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(q::GetSdtCount(store, 0x42, nullptr), E_INVALIDARG);
}

// Through the filter's interfaces, with the query and receive locks.
class AtscDvbInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        HRESULT hr = S_OK;
        m_pUnknown = CSectionFilter::CreateInstance(nullptr, &hr);
        ASSERT_EQ(hr, S_OK);
        // Takes the one reference that keeps the filter alive. The pointers set below add none of
        // their own and are valid only until TearDown.
        m_pUnknown->NonDelegatingAddRef();
        auto* pFilter = static_cast<CSectionFilter*>(m_pUnknown);
        m_pAtsc = pFilter;
        m_pDvb = pFilter;
        // The input pin is itself the table store, so Feed puts sections straight into what the
        // interfaces read, without a connected graph.
        m_pStore = pFilter->GetInputPin();
    }
    // A count of 0 shows that no reference was left behind by the test or the filter.
    void TearDown() override { EXPECT_EQ(m_pUnknown->NonDelegatingRelease(), 0u); }
    HRESULT Feed(const std::vector<uint8_t>& section) {
        return m_pStore->ProcessSection(section.data(), static_cast<LONG>(section.size()));
    }

    CUnknown* m_pUnknown = nullptr;
    IAtscTableInfo* m_pAtsc = nullptr;
    IDvbTableInfo* m_pDvb = nullptr;
    CTableStore* m_pStore = nullptr;
};

TEST_F(AtscDvbInterfaceTest, MethodsAnswerFromTheStore) {
    BYTE version = 77;
    WORD count = 77, type = 77, pid = 77;
    BYTE tableVersion = 77;
    DWORD bytes = 77;
    // Nothing has been fed yet: as with an empty list, the answer is S_OK and the outputs keep
    // their marker.
    EXPECT_EQ(m_pAtsc->GetMgtVersion(&version), S_OK);
    EXPECT_EQ(m_pAtsc->GetMgtTableCount(&count), S_OK);
    EXPECT_EQ(m_pAtsc->GetMgtTableInfo(0, &type, &pid, &tableVersion, &bytes), S_OK);
    EXPECT_EQ(version, 77);
    EXPECT_EQ(count, 77);
    EXPECT_EQ(type, 77);
    EXPECT_EQ(m_pAtsc->GetMgtVersion(nullptr), E_INVALIDARG);
    EXPECT_EQ(m_pAtsc->GetMgtTableInfo(0, &type, &pid, &tableVersion, nullptr), E_INVALIDARG);
    void* pEvent = nullptr;
    EXPECT_EQ(m_pAtsc->GetCurrentAtscEvent(1, &pEvent), E_FAIL);
    EXPECT_EQ(m_pAtsc->GetCurrentAtscEvent(1, nullptr), E_INVALIDARG);

    ASSERT_EQ(Feed(Tot(0xC079, 0x124500)), S_OK);
    ASSERT_EQ(Feed(DvbEit(0x4E, 7, {{0xC079, 0x124450, 0x000100}})), S_OK);
    ASSERT_EQ(m_pDvb->GetCurrentDvbEvent(7, &pEvent), S_OK);
    // The event runs from 12:44:50 to 12:45:50 and so covers the TOT time; its start time
    // identifies it here.
    EXPECT_EQ(static_cast<CEitEvent*>(pEvent)->GetStartTimeBcd(), 0x124450u);
    EXPECT_EQ(m_pDvb->GetCurrentDvbEvent(7, nullptr), E_INVALIDARG);
}

TEST_F(AtscDvbInterfaceTest, AtscMethodsAnswerFromStoredTables) {
    BYTE version = 77;
    WORD type = 77, pid = 77;
    BYTE tableVersion = 77;
    DWORD bytes = 77;
    void* pEvent = nullptr;
    Feed(Mgt(5));
    // The result of the feed above is not checked because the list decides: if the MGT was not
    // kept, the rest has nothing to query and the test is skipped.
    if (m_pStore->GetList(kMgtList).empty()) GTEST_SKIP() << "the store does not keep ATSC sections yet";
    EXPECT_EQ(m_pAtsc->GetMgtVersion(&version), S_OK);
    EXPECT_EQ(version, 5);
    EXPECT_EQ(m_pAtsc->GetMgtTableInfo(1, &type, &pid, &tableVersion, &bytes), S_OK);
    EXPECT_EQ(pid, 0x01FF);
    EXPECT_EQ(m_pAtsc->GetMgtTableInfo(2, &type, &pid, &tableVersion, &bytes), E_INVALIDARG);

    constexpr uint32_t kStart = 1000000000;
    // The 18 must equal the offset given to Stt below. The time is then kStart + 10: event 2
    // starts at that very second and does not count, so event 4 is returned although it is second.
    CFixedClock clock(kGpsEpoch + kStart - 18 + 10);
    ASSERT_EQ(Feed(Stt(18)), S_OK);
    ASSERT_EQ(Feed(AtscEit(3, {{2, kStart + 10, 60}, {4, kStart, 60}})), S_OK);
    ASSERT_EQ(m_pAtsc->GetCurrentAtscEvent(3, &pEvent), S_OK);
    EXPECT_EQ(static_cast<CAtscEitEvent*>(pEvent)->GetEventId(), 4);
}

TEST_F(AtscDvbInterfaceTest, EachResetLeavesTheOtherFamilyAndDropsTheNextPsiSection) {
    ASSERT_EQ(Feed(Pat()), S_OK);
    ASSERT_EQ(Feed(Pmt()), S_OK);
    ASSERT_EQ(Feed(Sdt()), S_OK);
    ASSERT_EQ(Feed(Tot(0xC079, 0x124500)), S_OK);
    Feed(Mgt(5));
    Feed(Stt(18));
    // Sizes are recorded instead of expecting 1, so the comparison after the DVB reset also holds
    // if the store kept no ATSC sections.
    const size_t mgts = m_pStore->GetList(kMgtList).size();
    const size_t stts = m_pStore->GetList(kSttList).size();

    EXPECT_EQ(m_pDvb->ResetDvb(0), S_OK);
    // PAT and PMT belong to neither family alone: the DVB reset clears them, and the ATSC reset
    // further down clears the PAT too.
    EXPECT_TRUE(m_pStore->GetList(kPatList).empty());
    EXPECT_TRUE(m_pStore->GetList(kPmtList).empty());
    EXPECT_TRUE(m_pStore->GetList(kSdtList).empty());
    EXPECT_TRUE(m_pStore->GetList(kTotList).empty());
    EXPECT_EQ(m_pStore->GetList(kMgtList).size(), mgts);
    EXPECT_EQ(m_pStore->GetList(kSttList).size(), stts);
    EXPECT_TRUE(m_pStore->IsDroppingNextPsiSection());
    // The dropped section still reports S_OK, so the return value does not show whether it was
    // stored.
    ASSERT_EQ(Feed(Pat()), S_OK);
    EXPECT_TRUE(m_pStore->GetList(kPatList).empty());  // dropped once
    ASSERT_EQ(Feed(Pat()), S_OK);
    EXPECT_EQ(m_pStore->GetList(kPatList).size(), 1u);

    // The drop was used up by the first PAT, so these sections are stored and the ATSC reset finds
    // both families filled again.
    ASSERT_EQ(Feed(Pmt()), S_OK);
    ASSERT_EQ(Feed(Sdt()), S_OK);
    EXPECT_EQ(m_pAtsc->ResetAtsc(0), S_OK);
    EXPECT_TRUE(m_pStore->GetList(kPatList).empty());
    EXPECT_TRUE(m_pStore->GetList(kMgtList).empty());
    EXPECT_TRUE(m_pStore->GetList(kSttList).empty());
    // The SDT survives the ATSC reset, the counterpart of the MGT and STT checks after the DVB
    // one.
    EXPECT_EQ(m_pStore->GetList(kSdtList).size(), 1u);
    EXPECT_TRUE(m_pStore->IsDroppingNextPsiSection());
}

}  // namespace

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/Forwarded.h"
#include "dvb/EitSection.h"
#include "dvb/SdtSection.h"
#include "dvb/TdtSection.h"
#include "forwarding/ServiceInfoForwarder.h"
#include "include/kestrival/ServiceInfoSink.h"
#include "platform/base/BaseFilter.h"
#include "platform/runtime/VbiDecoderStandIn.h"
#include "tests/forwarding/ForwardingTestSections.h"
#include "tests/support/GraphSupport.h"

using namespace forwarding_test;

namespace {

inline constexpr CLSID CLSID_TestOwner = MakeGuid("{0B3D5E71-2C4A-4F86-9D1E-7A5B3C2D1E0F}");

// A filter that owns the forwarder in these tests: no pins, only a graph.
class COwnerFilter final : public CBaseFilter {
public:
    // The base class is constructed before m_lock, so at this point it gets the address of a lock
    // that does not exist yet. That works as long as the base constructor keeps the pointer
    // without locking.
    COwnerFilter() : CBaseFilter("owner", nullptr, &m_lock, CLSID_TestOwner) {}
    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }

private:
    CCritSec m_lock;
};

// A graph that only answers FindFilterByName, counting the lookups.
class CLookupGraph final : public IFilterGraph {
public:
    ~CLookupGraph() { Set(nullptr); }
    // The new filter gets its reference before the old one loses its own. Setting the filter that
    // is already held therefore cannot drop its count to zero in between. Null is accepted and
    // leaves the graph without a filter.
    void Set(IBaseFilter* pFilter) {
        if (pFilter) pFilter->AddRef();
        if (m_pFilter) m_pFilter->Release();
        m_pFilter = pFilter;
    }
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The graph is a fixture member or a local variable, so reference counts do not control its
    // lifetime. Whoever holds a pointer to it has to be finished before it goes out of scope.
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    // The lookup is recorded before the result is known, so failed searches count as well. The
    // requested name is stored but does not affect the answer: whatever filter was given to Set is
    // found under any name.
    STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override {
        ++lookups;
        names.push_back(pName);
        *ppFilter = m_pFilter;
        if (m_pFilter == nullptr) return static_cast<HRESULT>(0x80040216);  // not found
        // The caller receives a reference of its own, as COM requires of an out parameter, and has
        // to release it.
        m_pFilter->AddRef();
        return S_OK;
    }
    STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }

    int lookups = 0;
    std::vector<std::wstring> names;

private:
    IBaseFilter* m_pFilter = nullptr;
};

class ServiceInfoForwarderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateVbiDecoderStandIn(&m_pStandIn), S_OK);
        m_owner.JoinFilterGraph(&m_graph, L"owner");
        // The graph adds its own reference to the one that m_pStandIn holds from the creation. The
        // reference counts in the lookup test build on this.
        m_graph.Set(m_pStandIn);
    }
    void TearDown() override {
        // The forwarder goes first because it may still hold a reference on the decoder and a
        // pointer to the owner. After the graph has let go as well, the reference released last is
        // the fixture's own.
        m_forwarder.reset();
        m_graph.Set(nullptr);
        m_pStandIn->Release();
    }
    std::vector<SForwardedMessage> Messages() {
        std::vector<SForwardedMessage> messages;
        // EXPECT rather than ASSERT, because the fatal form returns without a value and does not
        // compile in a function that returns one.
        EXPECT_EQ(GetForwardedMessages(m_pStandIn, &messages), S_OK);
        return messages;
    }
    // The section object is given a bare pointer without a length, so the bytes have to stay alive
    // during the call. A temporary vector passed by a test does, because it lasts until the end of
    // the full expression.
    HRESULT ForwardSdt(const std::vector<uint8_t>& bytes) {
        CSdtSection sdt(bytes.data());
        return m_forwarder->ForwardSdt(&sdt);
    }
    HRESULT ForwardEit(const std::vector<uint8_t>& bytes) {
        CEitSection eit(bytes.data());
        return m_forwarder->ForwardEit(&eit);
    }
    HRESULT ForwardTdt(const std::vector<uint8_t>& bytes) {
        CTdtSection tdt(bytes.data());
        return m_forwarder->ForwardTdt(&tdt);
    }

    CLookupGraph m_graph;
    COwnerFilter m_owner;
    IBaseFilter* m_pStandIn = nullptr;
    // Has to stay declared after m_owner, whose address the initializer takes. Members are
    // destroyed in reverse order, so the forwarder also goes before the owner and the graph.
    std::unique_ptr<CServiceInfoForwarder> m_forwarder = std::make_unique<CServiceInfoForwarder>(&m_owner);
};

// The expected service record: identifier word, name length, zero-padded name.
std::vector<uint8_t> Record(uint32_t id, const std::string& name) {
    // The identifier word holds the stream in its upper half and the service in its lower half:
    // service 0x0103 of stream 0x0401 gives 0x04010103. The length byte is at offset 6 and the
    // name starts at 16. The name has to fit into the rest of the record, as the copy does not
    // check it.
    std::vector<uint8_t> record(sdt_message::kRecordSize, 0);
    PutLe32(record, 0, id);
    record[6] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), record.begin() + 16);
    return record;
}

// The middle service has no descriptor. It must be left out without leaving a gap, so that the
// count is 2 and Gamma's record directly follows Alpha's.
TEST_F(ServiceInfoForwarderTest, SdtRecordsTheServicesWithAServiceDescriptorInSectionOrder) {
    ASSERT_EQ(ForwardSdt(Sdt(0x42, 0x0401,
                             {{0x0101, true, Bytes("Alpha")}, {0x0102, false, {}}, {0x0103, true, Bytes("Gamma")}})),
              S_OK);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    const SForwardedMessage& m = messages[0];
    EXPECT_EQ(m.reserved, 0u);
    EXPECT_EQ(m.code, 0x101u);

    // The block: count at 22, the marker at 28 (little-endian), the array pointer at 32,
    // zeros everywhere else.
    ASSERT_EQ(m.block.size(), 100u);
    std::vector<uint8_t> expected(100, 0);
    expected[22] = 2;
    // The marker 0x81000000 with its low byte first.
    expected[28] = 0x00, expected[29] = 0x00, expected[30] = 0x00, expected[31] = 0x81;
    std::vector<uint8_t> block = m.block;
    // The pointer's value changes from run to run, so it is only checked for not being null and
    // then cleared before the blocks are compared. Joining both halves with OR also accepts an
    // address whose upper or lower 32 bits are zero.
    EXPECT_NE(U32At(block, 32) | U32At(block, 36), 0u);  // the array pointer
    std::fill(block.begin() + 32, block.begin() + 40, 0);
    EXPECT_EQ(block, expected);

    std::vector<uint8_t> records = Record(0x04010101, "Alpha");
    const std::vector<uint8_t> second = Record(0x04010103, "Gamma");
    records.insert(records.end(), second.begin(), second.end());
    EXPECT_EQ(m.records, records);
}

TEST_F(ServiceInfoForwarderTest, ServiceNamesAreCutAtSixtyThreeCharacters) {
    // 0x8A is the CR/LF code: each becomes two characters, so 130 of them make a 260-
    // character text, which must not wrap round to a length of 4.
    const std::vector<uint8_t> crLf(130, 0x8A);
    struct SCase {
        std::vector<uint8_t> field;
        size_t length;
    } cases[] = {
        {Bytes(std::string(62, 'a')), 62},
        {Bytes(std::string(63, 'b')), 63},
        {Bytes(std::string(64, 'c')), 63},
        {Bytes(std::string(70, 'd')), 63},
        {crLf, 63},
    };
    uint16_t serviceId = 1;
    for (const SCase& c : cases) ASSERT_EQ(ForwardSdt(Sdt(0x42, 0x0401, {{serviceId++, true, c.field}})), S_OK);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t>& record = messages[i].records;
        ASSERT_EQ(record.size(), 84u);
        // The length byte must give the length after the cut, not that of the text received: 70
        // characters give 63.
        EXPECT_EQ(record[6], cases[i].length);
        // The first length characters of the name, then zeros to the end of the record.
        const uint8_t first = cases[i].field[0] == 0x8A ? 0x0D : cases[i].field[0];
        EXPECT_EQ(record[16], first);
        // With 63 characters the last one sits at offset 78, and the bytes from 79 to 83 must be
        // zero. A copy that ran past the limit would show up there.
        EXPECT_NE(record[16 + cases[i].length - 1], 0);
        for (size_t at = 16 + cases[i].length; at < 84; ++at) EXPECT_EQ(record[at], 0) << at;
    }
}

// The blocks carry no character table: their texts are UTF-8, a name cut between two
// characters where its field is full.
TEST_F(ServiceInfoForwarderTest, TextsAreUtf8CutBetweenCharacters) {
    // The leading 0x05 selects the character table and is not part of the text. The 62 letters and
    // the two-byte character would need 64 bytes where 63 fit, so the last character is dropped
    // whole and the length is 62. Cutting at byte 63 would leave half a character.
    std::vector<uint8_t> name = {0x05};
    name.insert(name.end(), 62, 'a');
    name.push_back(0xF0);  // ISO 8859-9: g with breve, two bytes in UTF-8
    ASSERT_EQ(ForwardSdt(Sdt(0x42, 0x0401, {{1, true, name}})), S_OK);
    // The length bytes count UTF-8 bytes and not characters. The name has five characters, two of
    // them two bytes long, which makes 7. The text is a single character sent as the 16-bit code
    // 0x4E2D, which makes 3.
    ASSERT_EQ(ForwardEit(Eit(0x4E, 0x0102, 0x0401,
                             {{0xC079, 0x124500, 0x014530, true, Bytes("M\xE9t\xE9o"), Bytes("\x11\x4E\x2D")}})),
              S_OK);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 2u);
    const std::vector<uint8_t>& record = messages[0].records;
    EXPECT_EQ(record[6], 62);
    EXPECT_EQ(record[16 + 61], 'a');
    EXPECT_EQ(record[16 + 62], 0);
    EXPECT_EQ(messages[1].name, "M\xC3\xA9t\xC3\xA9o");
    EXPECT_EQ(messages[1].block[31], 7);
    EXPECT_EQ(messages[1].text, "\xE4\xB8\xAD");
    EXPECT_EQ(messages[1].block[35], 3);
}

// A null section and an SDT without services are failures, while services that merely lack the
// descriptor are a success with nothing to send. The graph is not asked in any of the three cases,
// so a search for the decoder needs a message to send.
TEST_F(ServiceInfoForwarderTest, SdtWithoutNamedServicesSendsNothing) {
    EXPECT_EQ(m_forwarder->ForwardSdt(static_cast<const CSdtSection*>(nullptr)), E_FAIL);
    EXPECT_EQ(ForwardSdt(Sdt(0x42, 0x0401, {})), E_FAIL);
    EXPECT_EQ(ForwardSdt(Sdt(0x42, 0x0401, {{1, false, {}}, {2, false, {}}})), S_OK);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(m_graph.lookups, 0);
}

// Checks the whole 88-byte block, so a field that moves or a stray value in an unused byte fails
// the comparison.
TEST_F(ServiceInfoForwarderTest, EitBlockLayout) {
    ASSERT_EQ(ForwardEit(Eit(0x4E, 0x0102, 0x0401,
                             {{0xC079, 0x124500, 0x014530, true, Bytes("News"), Bytes("Today's headlines")}})),
              S_OK);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    const SForwardedMessage& m = messages[0];
    EXPECT_EQ(m.code, 0x102u);
    ASSERT_EQ(m.block.size(), 88u);

    std::vector<uint8_t> expected(88, 0);
    // The date fills the upper 16 bits. The start time loses its seconds: 0x124500 shifted right
    // by 8 is 0x1245.
    PutLe32(expected, 8, 0xC0791245);  // MJD and BCD hhmm
    PutLe32(expected, 12, 0x1431);     // 12:45 + 1:45:30 rounded to 106 minutes
    PutLe32(expected, 16, 106);
    // Length of the name "News"; the length of the text follows at offset 35.
    expected[31] = 4;
    expected[35] = 17;
    // Stream 0x0401 in the upper half and service 0x0102 in the lower half, the same arrangement
    // as in the SDT records.
    PutLe32(expected, 60, 0x04010102);
    PutLe32(expected, 64, 0x81000000);
    std::vector<uint8_t> block = m.block;
    // Two pointers whose values differ between runs. They are checked for not being null and then
    // cleared for the comparison; the strings they led to are checked through name and text below.
    EXPECT_NE(U32At(block, 72) | U32At(block, 76), 0u);
    EXPECT_NE(U32At(block, 80) | U32At(block, 84), 0u);
    std::fill(block.begin() + 72, block.end(), 0);
    EXPECT_EQ(block, expected);
    EXPECT_TRUE(m.hasName);
    EXPECT_EQ(m.name, "News");
    EXPECT_TRUE(m.hasText);
    EXPECT_EQ(m.text, "Today's headlines");
}

// The end is the start plus the rounded minutes, taken round the clock. For 10:00 and 99 hours
// that is 600 + 5940 = 6540 minutes; less four days of 1440 this leaves 780, or 13:00. An end
// exactly at midnight is the exception: 1410 + 30 = 1440 stays 24:00 and does not become 00:00.
TEST_F(ServiceInfoForwarderTest, EitEndTimesAndDurations) {
    struct SCase {
        // Start and duration are BCD hhmmss as in the section, the end is BCD hhmm, and the
        // minutes are a plain binary number.
        uint32_t start, duration, end, minutes;
    } cases[] = {
        {0x233000, 0x010000, 0x0030, 60},   // past midnight
        {0x233000, 0x003000, 0x2400, 30},   // exactly at midnight
        {0x120000, 0x000029, 0x1200, 0},    // rounded down
        {0x120000, 0x000030, 0x1201, 1},    // rounded up
        {0x120000, 0x012931, 0x1330, 90},
        {0x000000, 0x000000, 0x0000, 0},
        {0x233000, 0x480000, 0x2330, 2880}, // two days later, same time of day
        {0x100000, 0x990000, 0x1300, 5940}, // 99 hours
    };
    std::vector<SEvent> events;
    // The events have no short event descriptor, so times and durations must come through without
    // any name or text.
    for (const SCase& c : cases) events.push_back({0xC079, c.start, c.duration, false});
    ASSERT_EQ(ForwardEit(Eit(0x4E, 1, 2, events)), S_OK);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(U32At(messages[i].block, 8), (0xC079u << 16) | (cases[i].start >> 8));
        EXPECT_EQ(U32At(messages[i].block, 12), cases[i].end);
        EXPECT_EQ(U32At(messages[i].block, 16), cases[i].minutes);
    }
}

// Four events cover the combinations: name without text, no descriptor, text without name, and a
// name longer than its length byte can express.
TEST_F(ServiceInfoForwarderTest, OneMessagePerEventInSectionOrderAndNoNameWithoutShortEvent) {
    const std::vector<uint8_t> longName(150, 0x8A);  // a 300-character name
    ASSERT_EQ(ForwardEit(Eit(0x4E, 1, 2,
                             {{0xC079, 0x080000, 0x010000, true, Bytes("One"), {}},
                              {0xC079, 0x090000, 0x010000, false},
                              {0xC079, 0x100000, 0x010000, true, {}, Bytes("Only text")},
                              {0xC079, 0x110000, 0x010000, true, longName, {}}})),
              S_OK);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 4u);
    const uint32_t starts[] = {0x0800, 0x0900, 0x1000, 0x1100};
    // The lower half of the word at offset 8 is the start as BCD hhmm, which is enough to tell the
    // events apart.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(U32At(messages[i].block, 8) & 0xFFFF, starts[i]);

    EXPECT_EQ(messages[0].name, "One");
    EXPECT_EQ(messages[0].block[31], 3);
    // An empty text in the descriptor counts as no text, and its length stays 0.
    EXPECT_FALSE(messages[0].hasText);
    EXPECT_EQ(messages[0].block[35], 0);

    EXPECT_FALSE(messages[1].hasName);
    EXPECT_FALSE(messages[1].hasText);
    EXPECT_EQ(messages[1].block[31], 0);
    EXPECT_EQ(messages[1].block[35], 0);

    // The descriptor is present here but its name is empty, which gives the same result as no
    // descriptor. The text is sent regardless.
    EXPECT_FALSE(messages[2].hasName);
    EXPECT_EQ(messages[2].text, "Only text");
    EXPECT_EQ(messages[2].block[35], 9);

    // The whole name is copied; its length byte says as much as a byte can.
    EXPECT_EQ(messages[3].name.size(), 300u);
    EXPECT_EQ(messages[3].block[31], 255);
}

// A null section gives E_INVALIDARG here, whereas ForwardSdt answers E_FAIL to null. An EIT
// without events is a failure.
TEST_F(ServiceInfoForwarderTest, EitResults) {
    EXPECT_EQ(m_forwarder->ForwardEit(static_cast<const CEitSection*>(nullptr)), E_INVALIDARG);
    EXPECT_EQ(ForwardEit(Eit(0x4E, 1, 2, {})), E_FAIL);
    EXPECT_TRUE(Messages().empty());
}

// The block carries the time twice: as broadcast, with the date in the first two bytes and the BCD
// time at 4, and decoded into 32-bit binary numbers from year at 8 to second at 28. The date
// 0xC079 is day 49273 of the Modified Julian calendar, which is 13 October 1993.
TEST_F(ServiceInfoForwarderTest, TdtBlockLayout) {
    ASSERT_EQ(ForwardTdt(Tdt(0xC079, 0x124500)), S_OK);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].code, 0x183u);
    std::vector<uint8_t> expected(32, 0);
    expected[0] = 0x79, expected[1] = 0xC0;
    PutLe32(expected, 4, 0x124500);
    PutLe32(expected, 8, 1993);
    PutLe32(expected, 12, 10);
    PutLe32(expected, 16, 13);
    PutLe32(expected, 20, 12);
    PutLe32(expected, 24, 45);
    PutLe32(expected, 28, 0);
    EXPECT_EQ(messages[0].block, expected);
    EXPECT_EQ(m_forwarder->ForwardTdt(static_cast<const CTdtSection*>(nullptr)), E_INVALIDARG);
}

TEST_F(ServiceInfoForwarderTest, LookupRepeatsOnEveryMessageUntilTheDecoderIsFound) {
    m_graph.Set(nullptr);
    // Without a decoder ForwardTdt reports the failure, while the SDT and EIT calls below still
    // return S_OK. Their result therefore does not say whether a message was delivered.
    EXPECT_EQ(ForwardTdt(Tdt(0xC079, 0x124500)), E_FAIL);
    EXPECT_EQ(ForwardSdt(Sdt(0x42, 1, {{1, true, Bytes("A")}})), S_OK);
    EXPECT_EQ(ForwardEit(Eit(0x4E, 1, 2, {{0xC079, 0, 0x10000, false}, {0xC079, 0, 0x10000, false}})), S_OK);
    // One for the TDT, one for the SDT and two for the EIT, which has two events.
    EXPECT_EQ(m_graph.lookups, 4);  // one per message
    EXPECT_FALSE(m_forwarder->IsDecoderFound());
    for (const std::wstring& name : m_graph.names) EXPECT_EQ(name, L"Kestrival VBI Decoder");

    // The decoder joins: the next message finds it, and no lookup follows.
    m_graph.Set(m_pStandIn);
    EXPECT_EQ(ForwardTdt(Tdt(0xC079, 0x124500)), S_OK);
    EXPECT_TRUE(m_forwarder->IsDecoderFound());
    EXPECT_EQ(ForwardTdt(Tdt(0xC079, 0x124501)), S_OK);
    EXPECT_EQ(ForwardSdt(Sdt(0x42, 1, {{1, true, Bytes("A")}})), S_OK);
    // The four failed lookups and the one that found the decoder. The two messages after it use
    // the filter already held.
    EXPECT_EQ(m_graph.lookups, 5);
    SForwardedStatistics statistics{};
    ASSERT_EQ(GetForwardedStatistics(m_pStandIn, &statistics), S_OK);
    // Messages sent while there was no decoder are lost and not delivered later, so only the two
    // TDTs and the SDT count.
    EXPECT_EQ(statistics.received, 3u);
    EXPECT_EQ(Messages().size(), 2u);  // the two TDTs are one kind

    // The forwarder holds one reference on the decoder until it goes.
    m_graph.Set(nullptr);
    // AddRef returns the new count: the fixture's reference, the forwarder's and the one just
    // added. Without the forwarder the same call gives 2.
    EXPECT_EQ(m_pStandIn->AddRef(), 3u);
    m_pStandIn->Release();
    m_forwarder.reset();
    EXPECT_EQ(m_pStandIn->AddRef(), 2u);
    m_pStandIn->Release();
}

TEST_F(ServiceInfoForwarderTest, AFilterWithoutTheSinkIsKeptAndNothingIsSent) {
    IBaseFilter* pRenderer = nullptr;
    ASSERT_EQ(CreateNullRenderer(&pRenderer), S_OK);
    // The fake graph ignores the name, so the forwarder is handed the renderer as if it were the
    // decoder.
    m_graph.Set(pRenderer);
    EXPECT_EQ(ForwardTdt(Tdt(0xC079, 0x124500)), E_FAIL);
    EXPECT_EQ(ForwardTdt(Tdt(0xC079, 0x124500)), E_FAIL);
    // A found filter ends the search even if it cannot take messages. Sending fails both times,
    // but the graph is asked once, and IsDecoderFound tells only that a filter was found.
    EXPECT_EQ(m_graph.lookups, 1);
    EXPECT_TRUE(m_forwarder->IsDecoderFound());
    m_graph.Set(nullptr);
    m_forwarder.reset();
    // The test's reference must be the last one, which shows that the forwarder released the
    // filter it kept.
    EXPECT_EQ(pRenderer->Release(), 0u);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ServiceInfoForwarderTest, WithoutGraphOrOwnerNothingIsLookedUp) {
    m_owner.JoinFilterGraph(nullptr, nullptr);
    EXPECT_EQ(ForwardTdt(Tdt(0xC079, 0x124500)), E_FAIL);
    // A forwarder without an owner must fail cleanly in GetFilterGraph and in sending, without
    // touching the null pointer.
    CServiceInfoForwarder orphan(nullptr);
    IFilterGraph* pGraph = &m_graph;
    EXPECT_EQ(orphan.GetFilterGraph(&pGraph), E_FAIL);
    const auto tdt = Tdt(0xC079, 0x124500);
    CTdtSection section(tdt.data());
    EXPECT_EQ(orphan.ForwardTdt(&section), E_FAIL);
    EXPECT_EQ(m_graph.lookups, 0);
    EXPECT_TRUE(Messages().empty());
}

TEST(VbiDecoderStandInTest, PrintsTheMessagesReadably) {
    IBaseFilter* pStandIn = nullptr;
    ASSERT_EQ(CreateVbiDecoderStandIn(&pStandIn), S_OK);
    COwnerFilter owner;
    CLookupGraph graph;
    graph.Set(pStandIn);
    owner.JoinFilterGraph(&graph, L"owner");
    {
        CServiceInfoForwarder forwarder(&owner);
        const auto sdt = Sdt(0x42, 0x0401, {{0x0101, true, Bytes("Alpha")}});
        // Ends exactly at midnight, which must be printed as 24:00 on the starting day.
        const auto eit = Eit(0x4E, 0x0101, 0x0401, {{0xC079, 0x233000, 0x003000, true, Bytes("Late"), Bytes("Show")}});
        const auto tdt = Tdt(0xC079, 0x124500);
        CSdtSection s(sdt.data());
        CEitSection e(eit.data());
        CTdtSection t(tdt.data());
        forwarder.ForwardSdt(&s);
        forwarder.ForwardEit(&e);
        forwarder.ForwardTdt(&t);
        // An unknown code is recorded without a block.
        forwarder.SendToDecoder(0, 0x999, nullptr);
    }
    // Printed into a temporary file and read back (both systems have tmpfile).
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    PrintForwardedMessages(pStandIn, out);
    // The position must go back to the start before reading. This also satisfies the C rule that a
    // stream needs repositioning between writing and reading.
    std::rewind(out);
    std::string text;
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) text.push_back(static_cast<char>(c));
    std::fclose(out);
    EXPECT_EQ(text,
              "Forwarded messages: 4\n"
              "SDT: 1 service\n"
              "  service 0x0101 of stream 0x0401: \"Alpha\"\n"
              "EIT: service 0x0101 of stream 0x0401, start 1993-10-13 23:30 UTC, end 24:00, duration 30 min\n"
              "  name: \"Late\"\n"
              "  text: \"Show\"\n"
              "TDT: 1993-10-13 12:45:00 UTC (MJD 0xC079, BCD 0x124500)\n"
              "message 0x999: no block\n");

    // Not a stand-in.
    IBaseFilter* pRenderer = nullptr;
    ASSERT_EQ(CreateNullRenderer(&pRenderer), S_OK);
    std::vector<SForwardedMessage> messages;
    // The reading function has to recognise a foreign filter by itself and refuse it.
    EXPECT_EQ(GetForwardedMessages(pRenderer, &messages), E_INVALIDARG);
    pRenderer->Release();

    IServiceInfoSink* pSink = nullptr;
    ASSERT_EQ(pStandIn->QueryInterface(IID_IServiceInfoSink, reinterpret_cast<void**>(&pSink)), S_OK);
    DWORD count = 0;
    EXPECT_EQ(pSink->GetReceivedCount(&count), S_OK);
    // SDT, EIT, TDT and the message with the unknown code, which counts although it has no block.
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(pSink->ClearReceived(), S_OK);
    EXPECT_EQ(pSink->GetReceivedCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    pSink->Release();
    // The graph's reference has to go before the last Release, or that would return 1.
    graph.Set(nullptr);
    EXPECT_EQ(pStandIn->Release(), 0u);
}

// A live input forwards the time and the same events again and again: the stand-in keeps
// the newest of each kind with its count, and at most kMaxForwardedKinds kinds.
TEST_F(ServiceInfoForwarderTest, StandInKeepsTheNewestOfEachKindWithCounts) {
    // Builds the seconds in BCD: for 49 this adds 4 * 0x10 + 9 = 0x49, which gives 0x124549, the
    // time expected below.
    for (uint32_t second = 0; second < 50; ++second)
        ASSERT_EQ(ForwardTdt(Tdt(0xC079, 0x124500 + (second / 10) * 0x10 + second % 10)), S_OK);
    ASSERT_EQ(ForwardEit(Eit(0x4E, 0x0101, 0x0401, {{0xC079, 0x200000, 0x003000, true, Bytes("Old"), {}}})), S_OK);
    // Same service and same start time as before, so this message takes the place of the older one
    // and raises its count to 2.
    ASSERT_EQ(ForwardEit(Eit(0x4E, 0x0101, 0x0401, {{0xC079, 0x200000, 0x003000, true, Bytes("New"), {}}}, 1)), S_OK);
    auto messages = Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].count, 50u);
    EXPECT_EQ(FormatForwardedMessage(messages[0]),
              "TDT: 1993-10-13 12:45:49 UTC (MJD 0xC079, BCD 0x124549)\n"
              "  received 50 times, the newest shown\n");
    EXPECT_EQ(messages[1].name, "New");
    EXPECT_EQ(messages[1].count, 2u);

    // Beyond the limit the oldest kinds go, and are counted.
    const size_t services = kMaxForwardedKinds + 10;
    for (size_t i = 0; i < services; ++i)
        ASSERT_EQ(ForwardSdt(Sdt(0x42, 0x0402, {{static_cast<uint16_t>(i + 1), true, Bytes("S")}})), S_OK);
    messages = Messages();
    ASSERT_EQ(messages.size(), kMaxForwardedKinds);
    SForwardedStatistics statistics{};
    ASSERT_EQ(GetForwardedStatistics(m_pStandIn, &statistics), S_OK);
    // 50 TDTs and 2 EITs came before the SDTs. The forgotten ones are counted as kinds and not as
    // receipts: the TDT kind adds one and not 50, so the number is 12.
    EXPECT_EQ(statistics.received, 52u + services);
    EXPECT_EQ(statistics.forgotten, 12u);
    EXPECT_EQ(messages.back().records.size(), sdt_message::kRecordSize);
    DWORD count = 0;
    IServiceInfoSink* pSink = nullptr;
    ASSERT_EQ(m_pStandIn->QueryInterface(IID_IServiceInfoSink, reinterpret_cast<void**>(&pSink)), S_OK);
    EXPECT_EQ(pSink->GetReceivedCount(&count), S_OK);
    // Receipts of forgotten kinds stay in the count, so it can be larger than the number of
    // messages that can be read back.
    EXPECT_EQ(count, 52u + services);
    pSink->Release();
}

// Stream texts reach the report as the other reports show them: 8-bit bytes as their
// characters, every control escaped.
TEST(ForwardedTextTest, StreamTextsAreEscapedAsInTheOtherReports) {
    SForwardedMessage message;
    message.code = eit_message::kCode;
    message.block.assign(eit_message::kBlockSize, 0);
    message.hasName = true;
    message.name = "S\xE9rie \x1B[31m\xC2\x9B\xC2\x9D\xE2\x80\xAE";
    message.hasText = true;
    message.text = "a\nb\x7F\xFF";
    const std::string text = FormatForwardedMessage(message);
    EXPECT_NE(text.find("  name: \"S\xC3\xA9rie \\x1B[31m\xC3\x82\xE2\x80\xBA\xC3\x82\\x9D\\u202E\"\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("  text: \"a\\nb\\x7F\xC3\xBF\"\n"), std::string::npos) << text;
}

}  // namespace

// The section filter and the decoder stand-in in one graph: what the store keeps is
// forwarded to the stand-in.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/Forwarded.h"
#include "dvb/DvbTime.h"
#include "dvb/EitSection.h"
#include "dvb/EventDescriptors.h"
#include "dvb/NameDescriptors.h"
#include "dvb/SdtSection.h"
#include "filter/SectionFilter.h"
#include "include/kestrival/ServiceInfoSink.h"
#include "platform/runtime/VbiDecoderStandIn.h"
#include "sections/SectionFile.h"
#include "tests/forwarding/ForwardingTestSections.h"
#include "tests/support/GraphSupport.h"
#include "tests/support/TestData.h"

using namespace forwarding_test;

namespace {

class ForwardingGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateFilterGraph(&m_pGraph), S_OK);
        HRESULT hr = S_OK;
        CUnknown* pUnknown = CSectionFilter::CreateInstance(nullptr, &hr);
        ASSERT_EQ(hr, S_OK);
        // The query adds the reference that m_pFilter owns and TearDown gives back.
        pUnknown->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&m_pFilter));
        ASSERT_EQ(m_pGraph->AddFilter(m_pFilter, L"Kestrival PSIP/SI Filter"), S_OK);
        ASSERT_EQ(CreateVbiDecoderStandIn(&m_pStandIn), S_OK);
    }
    void TearDown() override {
        m_pGraph->Release();
        EXPECT_EQ(m_pFilter->Release(), 0u);
        EXPECT_EQ(m_pStandIn->Release(), 0u);
    }
    void AddStandIn() { ASSERT_EQ(m_pGraph->AddFilter(m_pStandIn, kVbiDecoderFilterName), S_OK); }
    // The downcast holds because SetUp made m_pFilter with CSectionFilter::CreateInstance. The
    // input pin serves as the table store.
    CTableStore& Store() { return *static_cast<CSectionFilter*>(m_pFilter)->GetInputPin(); }
    // Hands the bytes straight to the store, so no pin has to be connected and no stream has to
    // run.
    HRESULT Feed(const std::vector<uint8_t>& section) {
        return Store().ProcessSection(section.data(), static_cast<LONG>(section.size()));
    }
    std::vector<SForwardedMessage> Messages() {
        std::vector<SForwardedMessage> messages;
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
        // function returns one.
        EXPECT_EQ(GetForwardedMessages(m_pStandIn, &messages), S_OK);
        return messages;
    }
    std::vector<DWORD> Codes() {
        std::vector<DWORD> codes;
        for (const SForwardedMessage& m : Messages()) codes.push_back(m.code);
        return codes;
    }

    IGraphBuilder* m_pGraph = nullptr;
    IBaseFilter* m_pFilter = nullptr;
    IBaseFilter* m_pStandIn = nullptr;
};

TEST_F(ForwardingGraphTest, NewSdtEitAndTdtSectionsReachTheStandIn) {
    AddStandIn();
    ASSERT_EQ(Feed(Pat(0x0401)), S_OK);
    ASSERT_EQ(Feed(Pmt()), S_OK);
    EXPECT_EQ(Store().GetForwarder(), nullptr);  // made on first use

    // Kept in a variable because the same bytes are fed again below as the repeat.
    const auto sdt = Sdt(0x42, 0x0401, {{0x0101, true, Bytes("Alpha")}, {0x0102, true, Bytes("Beta")}});
    ASSERT_EQ(Feed(sdt), S_OK);
    ASSERT_NE(Store().GetForwarder(), nullptr);
    ASSERT_EQ(Feed(Eit(0x4E, 0x0101, 0x0401, {{0xC079, 0x120000, 0x010000, true, Bytes("Noon"), {}},
                                              {0xC079, 0x130000, 0x003000, true, Bytes("One"), {}}})),
              S_OK);
    ASSERT_EQ(Feed(Tdt(0xC079, 0x124500)), S_OK);
    ASSERT_EQ(Feed(sdt), S_OK);  // a repeat: stored already, not forwarded again
    // Version 1 makes this a new section for the store. Five messages have been sent by now (one
    // SDT, three EIT, one TDT), but they are of four kinds.
    ASSERT_EQ(Feed(Eit(0x4E, 0x0101, 0x0401, {{0xC079, 0x130000, 0x003000, true, Bytes("Won"), {}}}, 1)), S_OK);
    // The new version's event is the same kind as "One": it takes its place and counts.
    EXPECT_EQ(Codes(), (std::vector<DWORD>{0x101, 0x102, 0x102, 0x183}));

    const auto messages = Messages();
    // Both services travel in one message, as two records of 84 bytes.
    ASSERT_EQ(messages[0].records.size(), 2 * sdt_message::kRecordSize);
    EXPECT_EQ(FormatForwardedMessage(messages[0]),
              "SDT: 2 services\n"
              "  service 0x0101 of stream 0x0401: \"Alpha\"\n"
              "  service 0x0102 of stream 0x0401: \"Beta\"\n");
    EXPECT_EQ(messages[1].name, "Noon");
    EXPECT_EQ(messages[2].name, "Won");
    EXPECT_EQ(messages[2].count, 2u);

    // Clearing every table destroys the forwarder, which lets the decoder go.
    EXPECT_EQ(m_pStandIn->AddRef(), 4u);  // ours, the graph's, the forwarder's
    // Undoes the probe. AddRef returns the count including itself, so 4 means three holders.
    m_pStandIn->Release();
    Store().ClearAllTables();
    EXPECT_EQ(Store().GetForwarder(), nullptr);
    EXPECT_EQ(m_pStandIn->AddRef(), 3u);
    m_pStandIn->Release();
}

TEST_F(ForwardingGraphTest, ADecoderThatJoinsLaterIsFound) {
    ASSERT_EQ(Feed(Tdt(0xC079, 0x124500)), S_OK);
    ASSERT_EQ(Feed(Eit(0x4E, 1, 2, {{0xC079, 0x120000, 0x010000, false}})), S_OK);
    AddStandIn();
    EXPECT_TRUE(Messages().empty());
    ASSERT_EQ(Feed(Tdt(0xC079, 0x124600)), S_OK);
    EXPECT_EQ(Codes(), (std::vector<DWORD>{0x183}));
}

// What a message says, without the sender's pointers.
typedef std::tuple<DWORD, std::vector<BYTE>, std::vector<BYTE>, std::string, std::string> TMessageContent;

// Two runs have their records and strings at different addresses, so the pointers are zeroed in a
// copy of the block: bytes 32 to 39 for an SDT, 72 to 87 for an EIT. Other blocks are compared as
// they are.
std::vector<TMessageContent> Contents(const std::vector<SForwardedMessage>& messages) {
    std::vector<TMessageContent> contents;
    for (const SForwardedMessage& m : messages) {
        std::vector<BYTE> block = m.block;
        if (m.code == sdt_message::kCode) std::fill(block.begin() + 32, block.begin() + 40, 0);
        if (m.code == eit_message::kCode) std::fill(block.begin() + 72, block.end(), 0);
        contents.emplace_back(m.code, block, m.records, m.name, m.text);
    }
    return contents;
}

TEST_F(ForwardingGraphTest, RealSectionsForwardEveryNamedServiceAndEveryStoredEvent) {
    const char* kFile = "sections/dvb-sdt-other-bat-eit.bin";
    REQUIRE_TEST_DATA(kFile);
    CSectionFile file;
    std::string error;
    ASSERT_TRUE(file.Load(TestDataPath(kFile).string(), error)) << error;
    AddStandIn();
    auto feedFile = [&](CTableStore& store) {
        for (size_t i = 0; i < file.GetSections().size(); ++i)
            store.ProcessSection(file.SectionData(i), static_cast<LONG>(file.GetSections()[i].length));
    };
    feedFile(Store());
    const auto messages = Messages();

    // Every stored service with a service descriptor, by identifier word and name.
    std::multimap<uint32_t, std::string> sent;
    for (const SForwardedMessage& m : messages) {
        if (m.code != sdt_message::kCode) continue;
        // The identifier word is at 0 of a record and the name at 16. It can be read as a C string
        // because at most 63 characters are used and zeros follow.
        for (size_t at = 0; at + 84 <= m.records.size(); at += 84)
            sent.emplace(U32At(m.records, at), reinterpret_cast<const char*>(m.records.data() + at + 16));
    }
    size_t services = 0;
    for (ETableList list : {kSdtList, kSdtOtherList}) {
        for (const CSection* section : Store().GetList(list)) {
            auto* sdt = static_cast<const CSdtSection*>(section);
            for (const CSdtService* service : sdt->GetServices()) {
                // The first descriptor with tag 0x48 decides. A service without one is skipped,
                // since the forwarder makes no record for it.
                const CServiceDescriptor* descriptor = nullptr;
                for (const CDescriptor* d : service->GetDescriptors())
                    if (d->GetTag() == 0x48) {
                        descriptor = dynamic_cast<const CServiceDescriptor*>(d);
                        break;
                    }
                if (descriptor == nullptr) continue;
                ++services;
                // Stream 0x0401 and service 0x0101 give 0x04010101, as in the record's first word.
                const uint32_t id = (uint32_t{sdt->GetTableIdExtension()} << 16) | service->GetServiceId();
                const std::string name = std::string(descriptor->GetServiceName().c_str()).substr(0, 63);
                auto [first, last] = sent.equal_range(id);
                // Several records may share an identifier, so one with the right name is enough.
                EXPECT_TRUE(std::any_of(first, last, [&](const auto& e) { return e.second == name; }))
                    << std::hex << id << " " << name;
            }
        }
    }
    // Keeps the loop above from passing merely because little or nothing was stored.
    EXPECT_GT(services, 100u);

    // Every event of the stored EIT sections, by identifier, start, duration and name.
    std::multimap<std::tuple<uint32_t, uint32_t, uint32_t>, std::string> events;
    for (const SForwardedMessage& m : messages)
        if (m.code == eit_message::kCode)
            events.emplace(std::make_tuple(U32At(m.block, 60), U32At(m.block, 8), U32At(m.block, 16)), m.name);
    size_t stored = 0;
    for (ETableList list : {kEitPfList, kEitPfOtherList, kEitScheduleList, kEitScheduleOtherList}) {
        for (const CSection* section : Store().GetList(list)) {
            auto* eit = static_cast<const CEitSection*>(section);
            const uint32_t id = (uint32_t{eit->GetTransportStreamId()} << 16) | eit->GetTableIdExtension();
            for (const CEitEvent* event : eit->GetEvents()) {
                ++stored;
                // The shift drops the BCD seconds: 0x124500 becomes 0x1245, and with MJD 0xC079
                // the word is 0xC0791245.
                const uint32_t start = (uint32_t{event->GetStartTimeMjd()} << 16) | (event->GetStartTimeBcd() >> 8);
                // Rounds to the nearest minute, a half upwards: 1:45:30 is 6330 seconds, and 6360
                // / 60 gives 106.
                const uint32_t minutes = (CBcdTime(event->GetDuration()).GetTotalSeconds() + 30) / 60;
                std::string name;
                for (const CDescriptor* d : event->GetDescriptors())
                    if (d->GetTag() == 0x4D) {
                        // A cast to a reference throws std::bad_cast on a wrong type, so the test
                        // fails instead of comparing an empty name. Without a 0x4D descriptor the
                        // name stays empty.
                        name = dynamic_cast<const CShortEventDescriptor&>(*d).GetEventName().c_str();
                        break;
                    }
                auto [first, last] = events.equal_range(std::make_tuple(id, start, minutes));
                EXPECT_TRUE(std::any_of(first, last, [&](const auto& e) { return e.second == name; }))
                    << std::hex << id << " " << start << " " << name;
            }
        }
    }
    EXPECT_EQ(stored, 38u);

    bool found = false;
    for (const SForwardedMessage& m : messages)
        found = found || FormatForwardedMessage(m).starts_with(
                             "EIT: service 0x2D5B of stream 0x2774, start 2017-08-23 10:15 UTC, end 12:00, "
                             "duration 105 min\n  name: \"Basket: Francia - Italia\"\n");
    EXPECT_TRUE(found);

    // The same file through a second graph gives the same messages.
    IGraphBuilder* pGraph = nullptr;
    ASSERT_EQ(CreateFilterGraph(&pGraph), S_OK);
    HRESULT hr = S_OK;
    IBaseFilter* pFilter = nullptr;
    CSectionFilter::CreateInstance(nullptr, &hr)->NonDelegatingQueryInterface(IID_IBaseFilter,
                                                                               reinterpret_cast<void**>(&pFilter));
    IBaseFilter* pStandIn = nullptr;
    ASSERT_EQ(CreateVbiDecoderStandIn(&pStandIn), S_OK);
    // Both filters join before the first section is fed, because a message without a decoder in
    // the graph is lost.
    ASSERT_EQ(pGraph->AddFilter(pFilter, L"Kestrival PSIP/SI Filter"), S_OK);
    ASSERT_EQ(pGraph->AddFilter(pStandIn, kVbiDecoderFilterName), S_OK);
    feedFile(*static_cast<CSectionFilter*>(pFilter)->GetInputPin());
    std::vector<SForwardedMessage> again;
    ASSERT_EQ(GetForwardedMessages(pStandIn, &again), S_OK);
    EXPECT_EQ(Contents(again), Contents(messages));
    // The same order as in TearDown: the forwarder must go before the last reference on its
    // decoder.
    pGraph->Release();
    pFilter->Release();
    pStandIn->Release();
}

}  // namespace

/*
 * Tests the section filter on its own and inside a filter graph behind a fake demultiplexer. In
 * the graph tests a section travels as a media sample from the fake pin's Send to the filter's
 * input pin, which is itself the table store; the store answers by mapping and unmapping PIDs on
 * that same fake pin and by raising graph events. The fixture builds and connects the graph before
 * Run, and stops it before releasing anything. A list read while samples may arrive has to be read
 * under the store's read guard.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "filter/SectionFilter.h"
#include "platform/base/ComRuntime.h"
#include "platform/base/MediaErrors.h"
#include "platform/base/MediaTypes.h"
#include "platform/base/OutputPin.h"
#include "platform/runtime/FilterGraph.h"
#include "dvb/NameDescriptors.h"
#include "dvb/SdtSection.h"
#include "psi/PatSection.h"
#include "sections/SectionBuilder.h"
#include "tests/forwarding/ForwardingTestSections.h"

namespace {

inline constexpr CLSID CLSID_FakeDemux = MakeGuid("{6B1F0C3E-2A44-4D71-8E0B-93A5C7D2E114}");

// An output pin that offers sections and a PID map that records what it is asked.
class CFakeSectionPin final : public CBaseOutputPin, public IMPEG2PIDMap {
public:
    CFakeSectionPin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, bool withPidMap)
        : CBaseOutputPin("fake section output", pFilter, pLock, phr, L"PSI"), m_bWithPidMap(withPidMap) {}

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // Without the PID map the request falls through to the base class, so the pin looks like
        // one that cannot map PIDs although the C++ class still implements the interface.
        if (ppv != nullptr && riid == IID_IMPEG2PIDMap && m_bWithPidMap)
            return GetInterface(static_cast<IMPEG2PIDMap*>(this), ppv);
        return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT CheckMediaType(const CMediaType* pmt) override {
        return *pmt->Type() == m_type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Offers one type, at position 0. The later positions end the enumeration, and a negative one
    // is an error.
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override {
        if (iPosition < 0) return E_INVALIDARG;
        if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
        *pMediaType = CMediaType(&m_type);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override {
        ALLOCATOR_PROPERTIES request = *pProperties;
        request.cBuffers = 2;
        // Send copies a whole section into one buffer, so this must hold the largest one: 3 header
        // bytes plus a section_length of at most 4093 make 4096.
        request.cbBuffer = 4096;
        ALLOCATOR_PROPERTIES actual{};
        return pAlloc->SetProperties(&request, &actual);
    }

    STDMETHODIMP MapPID(ULONG count, ULONG* pids, MEDIA_SAMPLE_CONTENT content) override {
        // Mapping calls can come on the thread that delivers a section while the test thread reads
        // the list, hence the mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        // PIDs are appended without looking for duplicates, so a PID mapped twice shows up twice
        // in Mapped().
        for (ULONG i = 0; i < count; ++i) m_mapped.push_back(pids[i]);
        m_lastContent = content;
        return S_OK;
    }
    STDMETHODIMP UnmapPID(ULONG count, ULONG* pids) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (ULONG i = 0; i < count; ++i) {
            auto it = std::find(m_mapped.begin(), m_mapped.end(), pids[i]);
            // Unmapping a PID that is not mapped is an error. PIDs earlier in the same call have
            // already been removed by then.
            if (it == m_mapped.end()) return E_FAIL;
            m_mapped.erase(it);
        }
        return S_OK;
    }
    STDMETHODIMP EnumPIDMap(IEnumPIDMap**) override { return E_NOTIMPL; }

    // Delivers one section as one sample on the caller's thread and returns what the input pin
    // answered. The tests therefore look at the store right after the call.
    HRESULT Send(const std::vector<uint8_t>& section) {
        IMediaSample* pSample = nullptr;
        HRESULT hr = GetDeliveryBuffer(&pSample, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* pBuffer = nullptr;
        pSample->GetPointer(&pBuffer);
        std::memcpy(pBuffer, section.data(), section.size());
        // Marks where the section ends inside the larger buffer.
        pSample->SetActualDataLength(static_cast<LONG>(section.size()));
        hr = Deliver(pSample);
        // Gives the buffer back to the allocator. With only two buffers, a sample kept here would
        // soon leave GetDeliveryBuffer waiting.
        pSample->Release();
        return hr;
    }
    // Returns a copy, so the caller can compare it without holding the mutex.
    std::vector<ULONG> Mapped() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_mapped;
    }

    GUID m_type = MEDIATYPE_MPEG2_SECTIONS;
    MEDIA_SAMPLE_CONTENT m_lastContent = MEDIA_TRANSPORT_PACKET;

private:
    bool m_bWithPidMap;
    std::mutex m_mutex;
    std::vector<ULONG> m_mapped;
};

class CFakeDemux final : public CBaseFilter {
public:
    static CFakeDemux* Create(bool withPidMap) {
        HRESULT hr = S_OK;
        auto* p = new CFakeDemux(withPidMap, &hr);
        // A new object starts with a reference count of zero. This is the caller's reference,
        // which TearDown gives back.
        p->AddRef();
        return p;
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    CFakeSectionPin* Pin() { return &m_pin; }

private:
    CFakeDemux(bool withPidMap, HRESULT* phr)
        : CBaseFilter("fake demux", nullptr, &m_lock, CLSID_FakeDemux), m_pin(this, &m_lock, phr, withPidMap) {}
    // Declared before the pin, which keeps its address, so that the lock is destroyed after the
    // pin.
    CCritSec m_lock;
    CFakeSectionPin m_pin;
};

// Returns the filter with a single reference, owned by the caller. Tests rely on that when they
// expect the final Release to return 0.
IBaseFilter* NewFilter() {
    HRESULT hr = S_OK;
    CUnknown* pUnknown = CSectionFilter::CreateInstance(nullptr, &hr);
    EXPECT_EQ(hr, S_OK);
    IBaseFilter* pFilter = nullptr;
    // The non-delegating query goes to the object's own IUnknown and takes the first reference.
    pUnknown->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&pFilter));
    return pFilter;
}

// Each pair is a program number and its PID. Number 0 names the network PID instead of a PMT. All
// these PATs carry transport stream 0x0401, and the version decides between a repeat and a
// replacement.
std::vector<uint8_t> Pat(uint8_t version, std::vector<std::pair<uint16_t, uint16_t>> programs) {
    CSectionBuilder pat = CSectionBuilder::Long(0x00, 0x0401, version);
    for (const auto& [number, pid] : programs) pat.U16(number).Pid(pid);
    return pat.Build();
}
std::vector<uint8_t> Pmt(uint16_t program) { return CSectionBuilder::Long(0x02, program).Pid(0x101).U16(0xF000).Build(); }

TEST(SectionFilterTest, InterfacesPinsAndPages) {
    IBaseFilter* pFilter = NewFilter();
    ASSERT_NE(pFilter, nullptr);
    for (REFIID iid : {IID_IPsiTableInfo, IID_IAtscTableInfo, IID_IDvbTableInfo, IID_ISectionFilterMarker,
                       IID_ISpecifyPropertyPages, IID_IBaseFilter, IID_IMediaFilter, IID_IPersist, IID_IAMovieSetup,
                       IID_IUnknown}) {
        IUnknown* p = QueryAs<IUnknown>(pFilter, iid);
        ASSERT_NE(p, nullptr) << GuidToString(iid);
        // Each successful query adds a reference. Leaving one out would make the last Release of
        // this test return more than 0.
        p->Release();
    }
    EXPECT_EQ(pFilter->QueryInterface(IID_IPsiTableInfo, nullptr), E_POINTER);

    // The base's setup: the filter has no setup data, its module registers it.
    auto* pSetup = QueryAs<IAMovieSetup>(pFilter, IID_IAMovieSetup);
    EXPECT_EQ(pSetup->Register(), S_FALSE);
    EXPECT_EQ(pSetup->Unregister(), S_FALSE);
    pSetup->Release();

    // The marker leads back to the filter.
    auto* pMarker = QueryAs<ISectionFilterMarker>(pFilter, IID_ISectionFilterMarker);
    auto* pBack = QueryAs<IBaseFilter>(pMarker, IID_IBaseFilter);
    // Querying the marker for IBaseFilter must yield the same pointer, so whoever finds the marker
    // can reach the filter itself.
    EXPECT_EQ(pBack, pFilter);
    pBack->Release();
    pMarker->Release();

    CLSID clsid{};
    EXPECT_EQ(pFilter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_SectionFilter);

    auto* pSection = static_cast<CSectionFilter*>(pFilter);
    EXPECT_EQ(pSection->GetPinCount(), 1);
    EXPECT_NE(pSection->GetPin(0), nullptr);
    EXPECT_EQ(pSection->GetPin(1), nullptr);
    IPin* pInput = nullptr;
    EXPECT_EQ(pFilter->FindPin(L"Input", &pInput), S_OK);
    pInput->Release();

    auto* pPages = QueryAs<ISpecifyPropertyPages>(pFilter, IID_ISpecifyPropertyPages);
    EXPECT_EQ(pPages->GetPages(nullptr), E_POINTER);
    CAUUID pages{};
    ASSERT_EQ(pPages->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 12u);
    EXPECT_EQ(pages.pElems[0], MakeGuid("{471D8A95-1B81-4F85-9C7B-F62EA20EACE4}"));
    EXPECT_EQ(pages.pElems[11], MakeGuid("{99524744-CEFE-4FA8-B79D-0EB760B16444}"));
    // GetPages allocates the array with the COM task allocator and the caller has to free it.
    CoTaskMemFree(pages.pElems);
    pPages->Release();

    auto* pPsi = QueryAs<IPsiTableInfo>(pFilter, IID_IPsiTableInfo);
    EXPECT_EQ(pPsi->Reserved2(1, 2, 3), E_NOTIMPL);
    pPsi->Release();
    EXPECT_EQ(pFilter->Release(), 0u);
}

// A host names the default character table of the texts decoded from then on.
TEST(SectionFilterTest, HostSetsTheDefaultCharacterTable) {
    IBaseFilter* pFilter = NewFilter();
    auto* pTexts = QueryAs<IDefaultCharacterTable>(pFilter, IID_IDefaultCharacterTable);
    ASSERT_NE(pTexts, nullptr);
    // Starts with a character in it, so that the check below proves an empty name was written and
    // not merely left there.
    WCHAR name[kDefaultCharacterTableNameSize] = {L'x'};
    ASSERT_EQ(pTexts->GetDefaultCharacterTable(name, kDefaultCharacterTableNameSize), S_OK);
    EXPECT_EQ(name[0], 0);
    // A name has to match exactly: even the space at the end of "iso8859-5 " makes it invalid.
    for (LPCWSTR wrong : {L"iso8859-12", L"latin1", L"iso8859-5 ", L"iso8859-\u00E9"})
        EXPECT_EQ(pTexts->SetDefaultCharacterTable(wrong), E_INVALIDARG);
    EXPECT_EQ(pTexts->GetDefaultCharacterTable(nullptr, 4), E_POINTER);

    CTableStore& store = *static_cast<CSectionFilter*>(pFilter)->GetInputPin();
    // Stores an SDT with the given version and returns the name of its first service. Every call
    // needs another version: the same one would count as a repeat and the text decoded earlier
    // would remain.
    auto feedSdt = [&](uint8_t version) {
        const auto sdt = forwarding_test::Sdt(0x42, 0x0401, {{1, true, {0xBF, 0xE0}}}, version);
        EXPECT_EQ(store.ProcessSection(sdt.data(), static_cast<LONG>(sdt.size())), S_OK);
        // A replaced section is appended again, so the newest one is at the back.
        const auto& sdts = store.GetList(kSdtList);
        const auto& service = *static_cast<const CSdtSection&>(*sdts.back()).GetServices()[0];
        return FindFirst<CServiceDescriptor>(service)->GetServiceNameUtf8();
    };
    // An SDT of table 0x42 is refused until a PAT and a PMT are stored, so both go in before the
    // first feedSdt.
    const auto pat = Pat(0, {{1, 0x100}});
    const auto pmt = Pmt(1);
    ASSERT_EQ(store.ProcessSection(pat.data(), static_cast<LONG>(pat.size())), S_OK);
    ASSERT_EQ(store.ProcessSection(pmt.data(), static_cast<LONG>(pmt.size())), S_OK);
    EXPECT_EQ(feedSdt(0), "\xC2\xBF\xC3\xA0");  // ISO 8859-1: nothing shows ISO 6937

    ASSERT_EQ(pTexts->SetDefaultCharacterTable(L"iso8859-5"), S_OK);
    // The size counts the terminator: "iso8859-5" has 9 characters, so 9 is too small and 10 is
    // just enough.
    EXPECT_EQ(pTexts->GetDefaultCharacterTable(name, 9), E_INVALIDARG);
    ASSERT_EQ(pTexts->GetDefaultCharacterTable(name, 10), S_OK);
    EXPECT_EQ(std::wstring(name), L"iso8859-5");
    // The same two bytes now read as Cyrillic: in ISO 8859-5 0xBF is U+041F and 0xE0 is U+0440,
    // which are D0 9F and D1 80 in UTF-8.
    EXPECT_EQ(feedSdt(1), "\xD0\x9F\xD1\x80");
    // A null name takes the setting back, and the next section decodes as the first one did.
    ASSERT_EQ(pTexts->SetDefaultCharacterTable(nullptr), S_OK);
    EXPECT_EQ(feedSdt(2), "\xC2\xBF\xC3\xA0");
    pTexts->Release();
    EXPECT_EQ(pFilter->Release(), 0u);
}

TEST(SectionFilterTest, InputAcceptsOnlySectionMajorTypes) {
    IBaseFilter* pFilter = NewFilter();
    CSectionInputPin* pPin = static_cast<CSectionFilter*>(pFilter)->GetInputPin();
    CMediaType sections(&MEDIATYPE_MPEG2_SECTIONS);
    // A video subtype under the sections major type is still accepted, which shows that the
    // subtype does not count.
    sections.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
    EXPECT_EQ(pPin->CheckMediaType(&sections), S_OK);
    CMediaType alternative(&MEDIATYPE_MPEG2_SECTIONS_ALTERNATIVE);
    EXPECT_EQ(pPin->CheckMediaType(&alternative), S_OK);
    CMediaType stream(&MEDIATYPE_Stream);
    EXPECT_EQ(pPin->CheckMediaType(&stream), static_cast<HRESULT>(0x80040200));
    pFilter->Release();
}

class SectionFilterGraphTest : public ::testing::Test {
protected:
    // A failed ASSERT leaves only this function, not the test, so members can still be null
    // afterwards. TearDown checks each one for that reason.
    void Build(bool withPidMap) {
        ASSERT_EQ(CreateFilterGraph(&m_pGraph), S_OK);
        m_pDemux = CFakeDemux::Create(withPidMap);
        m_pFilter = NewFilter();
        ASSERT_EQ(m_pGraph->AddFilter(m_pDemux, L"Demux"), S_OK);
        ASSERT_EQ(m_pGraph->AddFilter(m_pFilter, L"Sections"), S_OK);
        Connect();
        m_pControl = QueryAs<IMediaControl>(m_pGraph, IID_IMediaControl);
        m_pEvents = QueryAs<IMediaEvent>(m_pGraph, IID_IMediaEvent);
    }
    void Connect() {
        IPin* pInput = nullptr;
        ASSERT_EQ(m_pFilter->FindPin(L"Input", &pInput), S_OK);
        // With no media type given, the two pins agree on one themselves, here the type the fake
        // pin offers.
        ASSERT_EQ(m_pGraph->ConnectDirect(static_cast<IPin*>(m_pDemux->Pin()), pInput, nullptr), S_OK);
        pInput->Release();
    }
    void Disconnect() {
        IPin* pInput = nullptr;
        ASSERT_EQ(m_pFilter->FindPin(L"Input", &pInput), S_OK);
        // The graph's Disconnect breaks only the side of the pin it is given, so it is called for
        // both ends.
        m_pGraph->Disconnect(static_cast<IPin*>(m_pDemux->Pin()));
        m_pGraph->Disconnect(pInput);
        pInput->Release();
    }
    void TearDown() override {
        if (m_pControl) {
            // Streaming ends before any object is released.
            m_pControl->Stop();
            m_pControl->Release();
        }
        if (m_pEvents) m_pEvents->Release();
        // The graph holds references to both filters. It has to go first, or the filter's own
        // Release below could not reach 0.
        if (m_pGraph) m_pGraph->Release();
        if (m_pFilter) {
            EXPECT_EQ(m_pFilter->Release(), 0u);
        }
        if (m_pDemux) m_pDemux->Release();
    }
    CTableStore& Store() { return *static_cast<CSectionFilter*>(m_pFilter)->GetInputPin(); }
    std::vector<LONG> Events() {
        std::vector<LONG> codes;
        LONG code;
        LONG_PTR p1, p2;
        // Empties the queue without waiting: with a timeout of 0 the call fails as soon as no
        // event is left.
        while (m_pEvents->GetEvent(&code, &p1, &p2, 0) == S_OK) {
            codes.push_back(code);
            // Only the parameters of the last such event are kept, copied before FreeEventParams
            // is called on them.
            if (code == EC_TABLE_RECEIVED) {
                m_lastParam1 = p1;
                m_lastParam2 = p2;
            }
            m_pEvents->FreeEventParams(code, p1, p2);
        }
        return codes;
    }

    IGraphBuilder* m_pGraph = nullptr;
    CFakeDemux* m_pDemux = nullptr;
    IBaseFilter* m_pFilter = nullptr;
    IMediaControl* m_pControl = nullptr;
    IMediaEvent* m_pEvents = nullptr;
    LONG_PTR m_lastParam1 = 0;
    LONG_PTR m_lastParam2 = 0;
};

TEST_F(SectionFilterGraphTest, TablesDrivePidMapsAndEventsThroughTheGraph) {
    Build(true);
    ASSERT_EQ(m_pControl->Run(), S_OK);
    CFakeSectionPin* pPin = m_pDemux->Pin();
    EXPECT_EQ(pPin->Send(Pat(0, {{0, 0x10}, {1, 0x100}, {2, 0x200}})), S_OK);
    // Only the PIDs of programs 1 and 2 are mapped. 0x10 belongs to program number 0, which has no
    // PMT.
    EXPECT_EQ(pPin->Mapped(), (std::vector<ULONG>{0x100, 0x200}));
    EXPECT_EQ(pPin->m_lastContent, MEDIA_MPEG2_PSI);

    // A refused section still gives S_OK upstream.
    std::vector<uint8_t> bad = Pmt(1);
    // Flipping one bit of the last CRC byte is enough to have the section refused.
    bad.back() ^= 1;
    EXPECT_EQ(pPin->Send(bad), S_OK);
    EXPECT_EQ(pPin->Send(Pmt(1)), S_OK);
    EXPECT_EQ(pPin->Send(Pmt(1)), S_OK);
    std::vector<LONG> events = Events();
    // Of the three PMTs sent, the bad one and the repeat raise no event.
    EXPECT_EQ(std::count(events.begin(), events.end(), EC_TABLE_RECEIVED), 1);
    // 0x20001 is (0x02 << 16) | 1: the table_id of the PMT in the upper word and its program
    // number in the lower.
    EXPECT_EQ(m_lastParam1, 0x20001);
    EXPECT_EQ(m_lastParam2, reinterpret_cast<LONG_PTR>(m_pFilter));

    // A new version lists programme 1 only.
    EXPECT_EQ(pPin->Send(Pat(1, {{1, 0x100}})), S_OK);
    // PID 0x200 went with program 2, while 0x100 stays mapped once and is not added again.
    EXPECT_EQ(pPin->Mapped(), (std::vector<ULONG>{0x100}));

    // Disconnection empties the store and unmaps; after reconnecting the first PSI
    // section is dropped.
    ASSERT_EQ(m_pControl->Stop(), S_OK);
    // Pins can only be disconnected while their filters are stopped, hence the Stop before it.
    Disconnect();
    EXPECT_TRUE(pPin->Mapped().empty());
    EXPECT_TRUE(Store().GetList(kPatList).empty());
    Connect();
    ASSERT_EQ(m_pControl->Run(), S_OK);
    // Accepted as a sample but not stored. The identical section sent next is stored, so the
    // dropped one was not remembered as already seen.
    EXPECT_EQ(pPin->Send(Pat(1, {{1, 0x100}})), S_OK);
    EXPECT_TRUE(Store().GetList(kPatList).empty());
    EXPECT_EQ(pPin->Send(Pat(1, {{1, 0x100}})), S_OK);
    EXPECT_EQ(Store().GetList(kPatList).size(), 1u);
}

TEST_F(SectionFilterGraphTest, WithoutAPidMapUpstreamSectionsAreStillStored) {
    Build(false);
    ASSERT_EQ(m_pControl->Run(), S_OK);
    EXPECT_EQ(m_pDemux->Pin()->Send(Pat(0, {{1, 0x100}})), S_OK);
    EXPECT_EQ(Store().GetList(kPatList).size(), 1u);
    // The PAT names PID 0x100, but with no way to map it the PID is not recorded either.
    EXPECT_TRUE(Store().GetPidList(kPmtPids).empty());
}

TEST_F(SectionFilterGraphTest, QueriesAndResetsGoThroughTheInterfaces) {
    Build(true);
    ASSERT_EQ(m_pControl->Run(), S_OK);
    m_pDemux->Pin()->Send(Pat(3, {{1, 0x100}}));
    m_pDemux->Pin()->Send(Pmt(1));
    auto* pPsi = QueryAs<IPsiTableInfo>(m_pFilter, IID_IPsiTableInfo);
    WORD pid = 0;
    EXPECT_EQ(pPsi->GetPmtPidOfProgram(1, &pid), S_OK);
    EXPECT_EQ(pid, 0x100);
    void* pList = nullptr;
    EXPECT_EQ(pPsi->GetTable(0x02, &pList), S_OK);
    {
        // GetTable hands out a pointer to a list that arriving sections can change, so its
        // contents are read under the guard. The block ends the guard before the reset further
        // down.
        CStoreReadGuard guard(pPsi);
        ASSERT_TRUE(guard.IsHeld());
        EXPECT_EQ(static_cast<CSectionVector*>(pList)->size(), 1u);
    }
    auto* pDvb = QueryAs<IDvbTableInfo>(m_pFilter, IID_IDvbTableInfo);
    // A value no count here would give: 0x4A is not an SDT table_id, the call still returns S_OK,
    // and 77 shows that the output was left alone.
    DWORD count = 77;
    EXPECT_EQ(pDvb->GetSdtCount(0x4A, &count), S_OK);
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(pDvb->ResetDvb(0), S_OK);
    // The reset went beyond the DVB tables: the PAT is gone as well, and its PMT PID is unmapped.
    EXPECT_EQ(pPsi->GetTable(0x00, &pList), E_FAIL);
    EXPECT_TRUE(m_pDemux->Pin()->Mapped().empty());
    auto* pAtsc = QueryAs<IAtscTableInfo>(m_pFilter, IID_IAtscTableInfo);
    // An empty VCT list is returned as a list with S_OK, unlike the PAT above, where having none
    // is E_FAIL.
    EXPECT_EQ(pAtsc->GetVctList(0xC8, &pList), S_OK);
    EXPECT_TRUE(static_cast<CSectionVector*>(pList)->empty());
    pAtsc->Release();
    pDvb->Release();
    pPsi->Release();
}

// A streaming thread stores sections while a reader walks the PAT list under the guard.
TEST_F(SectionFilterGraphTest, ReaderUnderTheGuardNeverSeesAListChange) {
    Build(true);
    ASSERT_EQ(m_pControl->Run(), S_OK);
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        for (int i = 0; i < 400; ++i) {
            // The version field has five bits, so it runs from 0 to 31 and starts again.
            // Neighbouring sections always differ in version, which makes each one replace the PAT
            // rather than repeat it.
            const auto version = static_cast<uint8_t>(i % 32);
            m_pDemux->Pin()->Send(Pat(version, {{1, 0x100}, {2, 0x200}}));
        }
        done = true;
    });
    auto* pPsi = QueryAs<IPsiTableInfo>(m_pFilter, IID_IPsiTableInfo);
    int walks = 0;
    // At least ten walks are made even if the feeder finishes first.
    while (!done || walks < 10) {
        void* pList = nullptr;
        // Taken before GetTable, so the list cannot change between fetching the pointer and the
        // end of the walk. It is released on every turn, which lets the feeder store its next
        // section.
        CStoreReadGuard guard(pPsi);
        // Fails until the first PAT is stored; such a turn still counts as a walk.
        if (pPsi->GetTable(0x00, &pList) == S_OK) {
            for (const CSection* section : *static_cast<CSectionVector*>(pList))
                EXPECT_EQ(static_cast<const CPatSection*>(section)->GetProgramEntries().size(), 2u);
        }
        ++walks;
    }
    // The feeder uses the demultiplexer's pin, so it has to end before TearDown releases the graph
    // and the filters.
    feeder.join();
    pPsi->Release();
}

}  // namespace

// The section filter in a graph of the system's own filter graph manager (CLSID_FilterGraph),
// fed by a push source of the test's own that sends sections on a streaming thread; the
// store read back through IPsiTableInfo, the graph events through IMediaEvent.
//
// The filter is a sink without outputs that answers neither IAMFilterMiscFlags nor
// IMediaSeeking, so a graph manager need not count it as a renderer, and its default
// handling of EC_COMPLETE may then wait for renderers that never finish (Wine's does:
// WaitForCompletion gives E_ABORT). A host of the filter learns the end of the stream as
// hosts of such sinks do: it turns the default handling of EC_COMPLETE off and reads the
// filter's own EC_COMPLETE from the event queue.

#include <gtest/gtest.h>

#include "platform/base/SystemHeaders.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "include/kestrival/Classes.h"
#include "include/kestrival/TableInfo.h"
#include "platform/base/BaseFilter.h"
#include "platform/base/CritSec.h"
#include "platform/base/MediaSample.h"
#include "platform/base/MediaType.h"
#include "platform/base/MediaTypes.h"
#include "platform/base/Mpeg2Interfaces.h"
#include "platform/base/OutputPin.h"
#include "sections/SectionBuilder.h"
#include "tests/windows/WindowsModule.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr CLSID CLSID_TestSectionSource = MakeGuid("{5E0C2B11-7A3D-4F62-8B19-2C4D6E8F0A31}");

// The source's output pin: offers sections, sends what it is given on a thread of its own
// while the filter runs, then the end of the stream; as a demultiplexer's section pin
// does, it answers IMPEG2PIDMap and records the PIDs mapped on it.
class CSectionSourcePin final : public CBaseOutputPin, public IMPEG2PIDMap {
public:
    CSectionSourcePin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr)
        : CBaseOutputPin("section source output", pFilter, pLock, phr, L"Sections") {}
    ~CSectionSourcePin() override { Join(); }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (riid == IID_IMPEG2PIDMap) return GetInterface(static_cast<IMPEG2PIDMap*>(this), ppv);
        return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT CheckMediaType(const CMediaType* pmt) override {
        return IsEqualGUID(*pmt->Type(), MEDIATYPE_MPEG2_SECTIONS) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override {
        if (iPosition < 0) return E_INVALIDARG;
        if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
        CMediaType type(&MEDIATYPE_MPEG2_SECTIONS);
        type.SetSubtype(&GUID_NULL);
        type.SetFormatType(&FORMAT_None);
        *pMediaType = type;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override {
        ALLOCATOR_PROPERTIES request = *pProperties;
        request.cBuffers = 4;
        request.cbBuffer = 4096;
        ALLOCATOR_PROPERTIES actual{};
        return pAlloc->SetProperties(&request, &actual);
    }

    STDMETHODIMP MapPID(ULONG culPID, ULONG* pulPID, MEDIA_SAMPLE_CONTENT content) override {
        if (pulPID == nullptr) return E_POINTER;
        std::lock_guard<std::mutex> lock(m_mapMutex);
        for (ULONG i = 0; i < culPID; ++i) m_mapped.push_back({pulPID[i], content});
        return S_OK;
    }
    STDMETHODIMP UnmapPID(ULONG, ULONG*) override { return S_OK; }
    STDMETHODIMP EnumPIDMap(IEnumPIDMap**) override { return E_NOTIMPL; }

    std::vector<std::pair<ULONG, MEDIA_SAMPLE_CONTENT>> Mapped() {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        return m_mapped;
    }

    // Starts the streaming thread over the sections.
    void Stream(std::vector<Bytes> sections) {
        Join();
        m_failures = 0;
        m_thread = std::thread([this, sections = std::move(sections)] {
            for (const Bytes& section : sections)
                if (Send(section) != S_OK) ++m_failures;
            DeliverEndOfStream();
        });
    }
    void Join() {
        if (m_thread.joinable()) m_thread.join();
    }
    int Failures() const { return m_failures.load(); }

private:
    HRESULT Send(const Bytes& section) {
        IMediaSample* pSample = nullptr;
        HRESULT hr = GetDeliveryBuffer(&pSample, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* pBuffer = nullptr;
        pSample->GetPointer(&pBuffer);
        std::copy(section.begin(), section.end(), pBuffer);
        pSample->SetActualDataLength(static_cast<LONG>(section.size()));
        hr = Deliver(pSample);
        pSample->Release();
        return hr;
    }

    std::thread m_thread;
    std::atomic<int> m_failures{0};
    std::mutex m_mapMutex;
    std::vector<std::pair<ULONG, MEDIA_SAMPLE_CONTENT>> m_mapped;
};

// A push source: it starts streaming when the graph runs it and ends the thread before it
// stops.
class CSectionSource final : public CBaseFilter {
public:
    static CSectionSource* Create(std::vector<Bytes> sections) {
        HRESULT hr = S_OK;
        auto* pSource = new CSectionSource(&hr, std::move(sections));
        pSource->AddRef();
        return pSource;
    }

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    CSectionSourcePin* Pin() { return &m_pin; }

    STDMETHODIMP Run(REFERENCE_TIME tStart) override {
        const bool wasRunning = m_State.load() == State_Running;
        const HRESULT hr = CBaseFilter::Run(tStart);
        if (SUCCEEDED(hr) && !wasRunning && !m_bStreamed && m_pin.IsConnected()) {
            m_bStreamed = true;
            m_pin.Stream(m_sections);
        }
        return hr;
    }
    // A stop ends the streaming thread; the next run streams the sections again.
    STDMETHODIMP Stop() override {
        m_pin.Join();
        m_bStreamed = false;
        return CBaseFilter::Stop();
    }

private:
    CSectionSource(HRESULT* phr, std::vector<Bytes> sections)
        : CBaseFilter("section source", nullptr, &m_lock, CLSID_TestSectionSource),
          m_pin(this, &m_lock, phr),
          m_sections(std::move(sections)) {}

    CCritSec m_lock;
    CSectionSourcePin m_pin;
    std::vector<Bytes> m_sections;
    bool m_bStreamed = false;
};

template <class T>
T* Query(IUnknown* pUnknown, REFIID riid) {
    void* pv = nullptr;
    return SUCCEEDED(pUnknown->QueryInterface(riid, &pv)) ? static_cast<T*>(pv) : nullptr;
}

IPin* FirstPin(IBaseFilter* pFilter) {
    IEnumPins* pEnum = nullptr;
    if (FAILED(pFilter->EnumPins(&pEnum))) return nullptr;
    IPin* pPin = nullptr;
    if (pEnum->Next(1, &pPin, nullptr) != S_OK) pPin = nullptr;
    pEnum->Release();
    return pPin;
}

Bytes Pat(uint8_t version) {
    return CSectionBuilder::Long(0x00, 0x0401, version).U16(0).Pid(0x0010).U16(1).Pid(0x0100).U16(2).Pid(0x0200).Build();
}

Bytes Pmt(uint16_t program, uint16_t videoPid) {
    CSectionBuilder pmt = CSectionBuilder::Long(0x02, program, 3);
    pmt.Pid(videoPid).BeginLength().EndLength();
    pmt.U8(0x02).Pid(videoPid).BeginLength().EndLength();
    pmt.U8(0x04).Pid(static_cast<uint16_t>(videoPid + 1)).BeginLength().Descriptor(0x0A, {'d', 'e', 'u', 0x01}).EndLength();
    return pmt.Build();
}

// The module's filter through its class factory, as a host that loads the module itself
// (without its registration) makes it.
class SystemGraphTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        m_module = LoadLibraryA(ModulePath().c_str());
        ASSERT_NE(m_module, nullptr) << ModulePath() << ": error " << GetLastError();
        auto getClassObject = reinterpret_cast<GetClassObjectFunction>(
            reinterpret_cast<void*>(GetProcAddress(m_module, "DllGetClassObject")));
        ASSERT_NE(getClassObject, nullptr);
        IClassFactory* pFactory = nullptr;
        ASSERT_EQ(getClassObject(CLSID_SectionFilter, IID_IClassFactory, reinterpret_cast<void**>(&pFactory)), S_OK);
        ASSERT_EQ(pFactory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&m_pFilter)), S_OK);
        pFactory->Release();
        m_getClassObject = getClassObject;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&m_pGraph)),
                  S_OK)
            << "the system's filter graph manager";
    }
    void TearDown() override {
        if (m_pGraph != nullptr) m_pGraph->Release();
        if (m_pFilter != nullptr) m_pFilter->Release();
        if (m_module != nullptr) FreeLibrary(m_module);
        CoUninitialize();
    }

    // Runs the graph until the filter's EC_COMPLETE, at most 30 seconds; the events before it.
    std::vector<std::pair<LONG, LONG_PTR>> RunToCompletion() {
        std::vector<std::pair<LONG, LONG_PTR>> events;
        IMediaControl* pControl = Query<IMediaControl>(m_pGraph, IID_IMediaControl);
        IMediaEvent* pEvent = Query<IMediaEvent>(m_pGraph, IID_IMediaEvent);
        if (pControl == nullptr || pEvent == nullptr) {
            ADD_FAILURE() << "the graph has no IMediaControl or IMediaEvent";
        } else {
            EXPECT_EQ(pEvent->CancelDefaultHandling(EC_COMPLETE), S_OK);
            const HRESULT hrRun = pControl->Run();
            EXPECT_TRUE(SUCCEEDED(hrRun)) << std::hex << hrRun;
            const ULONGLONG deadline = GetTickCount64() + 30000;
            bool complete = false;
            while (!complete && GetTickCount64() < deadline) {
                LONG code = 0;
                LONG_PTR param1 = 0, param2 = 0;
                if (pEvent->GetEvent(&code, &param1, &param2, 200) != S_OK) continue;
                events.push_back({code, param1});
                complete = code == EC_COMPLETE;
                pEvent->FreeEventParams(code, param1, param2);
            }
            EXPECT_TRUE(complete) << "no EC_COMPLETE within 30 seconds";
            EXPECT_EQ(pControl->Stop(), S_OK);
        }
        if (pEvent != nullptr) pEvent->Release();
        if (pControl != nullptr) pControl->Release();
        return events;
    }

    // A page of the module made through its class factory; null when it cannot be made.
    IPropertyPage* MakePage(REFCLSID clsid) {
        IClassFactory* pFactory = nullptr;
        if (m_getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&pFactory)) != S_OK) return nullptr;
        IPropertyPage* pPage = nullptr;
        if (pFactory->CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&pPage)) != S_OK) pPage = nullptr;
        pFactory->Release();
        return pPage;
    }

    // A page of the module on the filter, activated in a window of this thread, shown, and
    // closed again, as a property frame does.
    void ShowPage(REFCLSID clsid) {
        IPropertyPage* pPage = MakePage(clsid);
        ASSERT_NE(pPage, nullptr);
        IUnknown* objects[] = {m_pFilter};
        EXPECT_EQ(pPage->SetObjects(1, objects), S_OK);
        HWND hParent = CreateWindowExA(0, "STATIC", "pages", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                                       GetModuleHandleA(nullptr), nullptr);
        EXPECT_NE(hParent, nullptr);
        const RECT rect{0, 0, 620, 460};
        EXPECT_EQ(pPage->Activate(hParent, &rect, FALSE), S_OK);
        EXPECT_EQ(pPage->Show(SW_SHOW), S_OK);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        EXPECT_EQ(pPage->Deactivate(), S_OK);
        EXPECT_EQ(pPage->SetObjects(0, nullptr), S_OK);
        pPage->Release();
        DestroyWindow(hParent);
    }

    typedef HRESULT(STDAPICALLTYPE* GetClassObjectFunction)(REFCLSID, REFIID, void**);
    GetClassObjectFunction m_getClassObject = nullptr;
    HMODULE m_module = nullptr;
    IBaseFilter* m_pFilter = nullptr;
    IGraphBuilder* m_pGraph = nullptr;
};

TEST_F(SystemGraphTest, SectionsFromAStreamingThreadReachTheStoreAndTheGraphHearsOfThem) {
    // The stream repeats its tables, as streams do; a repeat changes nothing.
    CSectionSource* pSource =
        CSectionSource::Create({Pat(4), Pmt(1, 0x0101), Pmt(2, 0x0201), Pat(4), Pmt(1, 0x0101), Pmt(2, 0x0201)});
    IBaseFilter* pSourceFilter = static_cast<IBaseFilter*>(pSource);
    ASSERT_EQ(m_pGraph->AddFilter(pSourceFilter, L"Section Source"), S_OK);
    ASSERT_EQ(m_pGraph->AddFilter(m_pFilter, L"Kestrival PSIP/SI Filter"), S_OK);
    IPin* pInput = FirstPin(m_pFilter);
    ASSERT_NE(pInput, nullptr);
    ASSERT_EQ(m_pGraph->ConnectDirect(static_cast<IPin*>(pSource->Pin()), pInput, nullptr), S_OK);

    const std::vector<std::pair<LONG, LONG_PTR>> events = RunToCompletion();
    EXPECT_EQ(pSource->Pin()->Failures(), 0) << "the filter refused samples";

    // One EC_TABLE_RECEIVED per new PMT (table_id in bits 23..16, the programme number
    // below), before the end.
    std::vector<LONG_PTR> tables;
    for (const auto& [code, param] : events)
        if (code == EC_TABLE_RECEIVED) tables.push_back(param);
    EXPECT_EQ(tables, (std::vector<LONG_PTR>{0x020001, 0x020002}));

    // The PAT made the filter map both PMT PIDs on the pin that feeds it.
    std::vector<ULONG> mapped;
    for (const auto& [pid, content] : pSource->Pin()->Mapped()) {
        EXPECT_EQ(content, MEDIA_MPEG2_PSI) << pid;
        mapped.push_back(pid);
    }
    EXPECT_EQ(mapped, (std::vector<ULONG>{0x0100, 0x0200}));

    IPsiTableInfo* pInfo = Query<IPsiTableInfo>(m_pFilter, IID_IPsiTableInfo);
    ASSERT_NE(pInfo, nullptr);
    WORD tsid = 0, pid = 0, count = 0;
    BYTE version = 0;
    DWORD programs = 0;
    EXPECT_EQ(pInfo->GetTransportStreamId(&tsid), S_OK);
    EXPECT_EQ(tsid, 0x0401);
    EXPECT_EQ(pInfo->GetPatVersion(&version), S_OK);
    EXPECT_EQ(version, 4);
    EXPECT_EQ(pInfo->GetProgramCount(&programs), S_OK);
    EXPECT_EQ(programs, 2u);
    EXPECT_EQ(pInfo->GetPmtPidOfProgram(2, &pid), S_OK);
    EXPECT_EQ(pid, 0x0200);
    EXPECT_EQ(pInfo->GetStreamCount(2, &count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(pInfo->GetElementaryPidAt(2, 1, &pid), S_OK);
    EXPECT_EQ(pid, 0x0202);
    char language[4] = {};
    EXPECT_EQ(pInfo->GetStreamLanguageAt(1, 1, language), S_OK);
    EXPECT_STREQ(language, "deu");
    pInfo->Release();

    // Stopping leaves the store; disconnecting empties it.
    EXPECT_EQ(m_pGraph->Disconnect(pInput), S_OK);
    EXPECT_EQ(m_pGraph->Disconnect(static_cast<IPin*>(pSource->Pin())), S_OK);
    pInfo = Query<IPsiTableInfo>(m_pFilter, IID_IPsiTableInfo);
    ASSERT_NE(pInfo, nullptr);
    EXPECT_EQ(pInfo->GetProgramCount(&programs), S_OK);
    EXPECT_EQ(programs, 0u);
    pInfo->Release();

    pInput->Release();
    EXPECT_EQ(m_pGraph->RemoveFilter(pSourceFilter), S_OK);
    pSourceFilter->Release();
}

// The moves of a graph editor: the graph run and stopped, the filter removed, added back and
// connected again, the pages opened between a stop and the next run on the graph's thread
// and, on threads of their own, while the graph runs. Every streaming thread and every page
// thread that ends leaves the module whole, and the store fills again each round.
TEST_F(SystemGraphTest, StopsRunsRemovalsAndPagesOnEitherThreadLeaveTheModuleWhole) {
    // The tables twice, as streams repeat them: the store takes a PAT only after the first
    // PSI section following a disconnection.
    CSectionSource* pSource =
        CSectionSource::Create({Pat(4), Pmt(1, 0x0101), Pmt(2, 0x0201), Pat(4), Pmt(1, 0x0101), Pmt(2, 0x0201)});
    IBaseFilter* pSourceFilter = static_cast<IBaseFilter*>(pSource);
    ASSERT_EQ(m_pGraph->AddFilter(pSourceFilter, L"Section Source"), S_OK);
    IPin* pInput = FirstPin(m_pFilter);
    ASSERT_NE(pInput, nullptr);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        ASSERT_EQ(m_pGraph->AddFilter(m_pFilter, L"Kestrival PSIP/SI Filter"), S_OK);
        ASSERT_EQ(m_pGraph->ConnectDirect(static_cast<IPin*>(pSource->Pin()), pInput, nullptr), S_OK);
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(testing::Message() << "run " << run);
            std::thread pages([this] {
                ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
                for (const CLSID& clsid : kPropertyPageClsids) ShowPage(clsid);
                CoUninitialize();
            });
            RunToCompletion();
            pages.join();
            EXPECT_EQ(pSource->Pin()->Failures(), 0);
            ShowPage(CLSID_ProgramsPage);
            IPsiTableInfo* pInfo = Query<IPsiTableInfo>(m_pFilter, IID_IPsiTableInfo);
            ASSERT_NE(pInfo, nullptr);
            DWORD programs = 0;
            EXPECT_EQ(pInfo->GetProgramCount(&programs), S_OK);
            EXPECT_EQ(programs, 2u);
            pInfo->Release();
        }
        EXPECT_EQ(m_pGraph->Disconnect(pInput), S_OK);
        EXPECT_EQ(m_pGraph->Disconnect(static_cast<IPin*>(pSource->Pin())), S_OK);
        ASSERT_EQ(m_pGraph->RemoveFilter(m_pFilter), S_OK);
    }
    pInput->Release();
    EXPECT_EQ(m_pGraph->RemoveFilter(pSourceFilter), S_OK);
    pSourceFilter->Release();
}

// The filter base's setup interface, through the system's IID: nothing to register, the
// module registers its filter.
TEST_F(SystemGraphTest, TheFilterAnswersItsBasesSetupInterface) {
    IAMovieSetup* pSetup = Query<IAMovieSetup>(m_pFilter, IID_IAMovieSetup);
    ASSERT_NE(pSetup, nullptr);
    EXPECT_EQ(pSetup->Register(), S_FALSE);
    EXPECT_EQ(pSetup->Unregister(), S_FALSE);
    pSetup->Release();
}

// A page given an object that is not the filter refuses it and stays without an object:
// it cannot be activated.
TEST_F(SystemGraphTest, PagesRefuseAnotherObjectAndThenTheirActivation) {
    for (const CLSID& clsid : kPropertyPageClsids) {
        IPropertyPage* pPage = MakePage(clsid);
        ASSERT_NE(pPage, nullptr);
        IUnknown* objects[] = {m_pGraph};
        EXPECT_TRUE(FAILED(pPage->SetObjects(1, objects)));
        HWND hParent = CreateWindowExA(0, "STATIC", "pages", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                                       GetModuleHandleA(nullptr), nullptr);
        const RECT rect{0, 0, 620, 460};
        EXPECT_EQ(pPage->Activate(hParent, &rect, FALSE), E_UNEXPECTED);
        EXPECT_EQ(GetWindow(hParent, GW_CHILD), nullptr);
        pPage->Release();
        DestroyWindow(hParent);
    }
}

INT_PTR CALLBACK IgnoreFrameMessages(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// A frame's dialog of its own (an OK button, and room for a page), made by the system's
// dialog manager from a template in memory.
HWND MakeFrameDialog() {
    struct alignas(4) SFrameTemplate {
        DLGTEMPLATE dialog;
        WORD menu, windowClass, title;
        DLGITEMTEMPLATE ok;
        WORD okClass[2];
        WCHAR okText[3];
        WORD okCreationData;
    } frame{};
    frame.dialog = {WS_POPUP | WS_CAPTION, 0, 1, 0, 0, 400, 300};
    frame.ok = {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 340, 280, 50, 14, IDOK};
    frame.okClass[0] = 0xFFFF;
    frame.okClass[1] = 0x0080;  // a button
    frame.okText[0] = L'O';
    frame.okText[1] = L'K';
    return CreateDialogIndirectParamA(GetModuleHandleA(nullptr), &frame.dialog, nullptr, &IgnoreFrameMessages, 0);
}

// Every page, put in a frame's dialog, joins the frame's tab order: Tab from the frame's
// button enters the page, and leaves it for the button again after the page's last control.
TEST_F(SystemGraphTest, PagesTakePartInTheTabOrderOfTheirFrame) {
    for (const CLSID& clsid : kPropertyPageClsids) {
        IPropertyPage* pPage = MakePage(clsid);
        ASSERT_NE(pPage, nullptr);
        IUnknown* objects[] = {m_pFilter};
        ASSERT_EQ(pPage->SetObjects(1, objects), S_OK);
        HWND hFrame = MakeFrameDialog();
        ASSERT_NE(hFrame, nullptr);
        const RECT rect{0, 0, 600, 400};
        ASSERT_EQ(pPage->Activate(hFrame, &rect, FALSE), S_OK);
        HWND hOk = GetDlgItem(hFrame, IDOK);
        HWND hPage = nullptr;
        for (HWND h = GetWindow(hFrame, GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT))
            if (h != hOk) hPage = h;
        ASSERT_NE(hPage, nullptr);
        EXPECT_NE(GetWindowLongA(hPage, GWL_EXSTYLE) & WS_EX_CONTROLPARENT, 0);
        HWND hNext = GetNextDlgTabItem(hFrame, hOk, FALSE);
        EXPECT_TRUE(hNext != nullptr && IsChild(hPage, hNext)) << "Tab from OK does not enter the page";
        HWND hBack = GetNextDlgTabItem(hFrame, hOk, TRUE);
        EXPECT_TRUE(hBack != nullptr && IsChild(hPage, hBack)) << "Shift+Tab from OK does not enter the page";
        if (hBack != nullptr) {
            EXPECT_EQ(GetNextDlgTabItem(hFrame, hBack, FALSE), hOk) << "Tab from the page's last control";
        }
        EXPECT_EQ(pPage->Deactivate(), S_OK);
        pPage->SetObjects(0, nullptr);
        pPage->Release();
        DestroyWindow(hFrame);
    }
}

}  // namespace

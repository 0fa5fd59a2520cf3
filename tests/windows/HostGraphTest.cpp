// The host module's filters (KestrivalHost.ax) in a graph of the system's own filter graph
// manager: our file source and our MPEG-2 demultiplexer, both made through the module's
// class factory as a host that finds no registration makes them, feeding the section filter
// of Morvanel.ax. The demo input goes through it, and the store holds what the Linux program
// stores from it (`kestrival summary` on the demo stream: the figures below).

#include <gtest/gtest.h>

#include "platform/base/SystemHeaders.h"

#include <string>
#include <vector>

#include "include/kestrival/Classes.h"
#include "include/kestrival/StoreInspection.h"
#include "include/kestrival/StoreReadGuard.h"
#include "include/kestrival/TableInfo.h"
#include "platform/base/MediaType.h"
#include "platform/base/MediaTypes.h"
#include "platform/base/Mpeg2Interfaces.h"
#include "platform/runtime/EsFileRenderer.h"
#include "platform/runtime/FileSource.h"
#include "platform/runtime/Mpeg2Demultiplexer.h"
#include "platform/runtime/VbiDecoderStandIn.h"
#include "sections/Section.h"
#include "tests/windows/HostModules.h"

namespace {

// GetProcAddress returns an untyped address, so the compiler cannot check this signature against
// the module's export. The calling convention matters on 32-bit x86, where the callee removes the
// arguments.
typedef HRESULT(STDAPICALLTYPE* CanUnloadNowFunction)();
using namespace host_modules;

// Each test gets a new fixture object, so the filters, the graph and their counters start afresh.
// The modules load in the member initializers, before SetUp, and unload in the destructors, after
// TearDown. The filters' code therefore stays mapped until TearDown has given up its references.
class HostGraphTest : public testing::Test {
protected:
    void SetUp() override {
        // S_FALSE, for a thread on which COM is already initialized, passes too.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_TRUE(m_host.Loaded()) << KESTRIVAL_HOST_MODULE_FILE << ": error " << GetLastError();
        ASSERT_TRUE(m_module.Loaded()) << KESTRIVAL_MODULE_FILE << ": error " << GetLastError();
        ASSERT_EQ(m_host.Create(CLSID_FileSource, &m_pSource), S_OK);
        ASSERT_EQ(m_host.Create(CLSID_MPEG2Demultiplexer, &m_pDemux), S_OK);
        ASSERT_EQ(m_module.Create(CLSID_SectionFilter, &m_pFilter), S_OK);
        // Unlike the three filters, the graph manager comes from the system's own COM
        // registration.
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&m_pGraph)),
                  S_OK);
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, so any of these pointers may still be null.
        // Filters that were never added to the graph are passed to RemoveFilter as well, and its
        // result is ignored.
        if (m_pGraph != nullptr) {
            for (IBaseFilter* pFilter : {m_pFilter, m_pDemux, m_pSource})
                if (pFilter != nullptr) m_pGraph->RemoveFilter(pFilter);
            m_pGraph->Release();
        }
        // These are the fixture's own references, separate from those the graph held. They must go
        // before CoUninitialize and before the modules unload.
        for (IBaseFilter* pFilter : {m_pFilter, m_pDemux, m_pSource})
            if (pFilter != nullptr) pFilter->Release();
        CoUninitialize();
    }

    // Loads the input, builds source -> demultiplexer -> section filter with the PIDs that
    // start the table chain mapped, as the program does.
    void Build(const std::string& input) {
        // The ASSERTs in this helper return from the helper alone. Callers have to test
        // HasFatalFailure() before they run the graph.
        BuildTableGraph(m_pGraph, m_pSource, m_pDemux, m_pFilter, input,
                        {0x0000, 0x0001, 0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x001E, 0x001F, 0x1FFB});
    }

    // Runs the graph until the section filter's EC_COMPLETE (its default handling off), at
    // most 60 seconds.
    void RunToCompletion() {
        auto* pControl = Query<IMediaControl>(m_pGraph, IID_IMediaControl);
        auto* pEvent = Query<IMediaEvent>(m_pGraph, IID_IMediaEvent);
        ASSERT_NE(pControl, nullptr);
        ASSERT_NE(pEvent, nullptr);
        // With default handling on, the graph manager keeps a filter's EC_COMPLETE to itself until
        // all renderers have sent theirs. Cancelled, the event reaches GetEvent directly.
        EXPECT_EQ(pEvent->CancelDefaultHandling(EC_COMPLETE), S_OK);
        // Run may return S_FALSE while filters are still changing state, so any success code is
        // accepted.
        const HRESULT hrRun = pControl->Run();
        EXPECT_TRUE(SUCCEEDED(hrRun)) << std::hex << hrRun;
        const ULONGLONG deadline = GetTickCount64() + 60000;
        bool complete = false;
        while (!complete && GetTickCount64() < deadline) {
            LONG code = 0;
            LONG_PTR param1 = 0, param2 = 0;
            // A wait that times out after 200 ms fails and goes back to the deadline check, so the
            // loop may overrun the 60 seconds by about one wait.
            if (pEvent->GetEvent(&code, &param1, &param2, 200) != S_OK) continue;
            complete = code == EC_COMPLETE;
            // An abort is recorded as a failure but does not end the loop, which still waits for
            // completion or the deadline.
            EXPECT_NE(code, EC_ERRORABORT);
            // Event parameters can own strings or interface references, so each event taken from
            // the queue has to be freed, whatever its code.
            pEvent->FreeEventParams(code, param1, param2);
        }
        EXPECT_TRUE(complete) << "no EC_COMPLETE within 60 seconds";
        EXPECT_EQ(pControl->Stop(), S_OK);
        pEvent->Release();
        pControl->Release();
    }

    // The store as "PAT 1, PMT 4, ..." (the lists that hold sections), then the intake.
    std::string Store() {
        auto* pStore = Query<IStoreInspection>(m_pFilter, IID_IStoreInspection);
        if (pStore == nullptr) return "no IStoreInspection";
        std::string text;
        {
            // The inner block ends the guard, which was given pStore, before pStore is released
            // below.
            CStoreReadGuard guard(pStore);
            for (int list = 0; list < kTableListCount; ++list) {
                void* pList = nullptr;
                if (FAILED(pStore->GetStoreList(static_cast<DWORD>(list), &pList))) continue;
                // The list comes back as void* and is read in place. The cast is unchecked, so the
                // test and the module must be built with the same CSectionVector layout.
                const auto& sections = *static_cast<const CSectionVector*>(pList);
                if (sections.empty()) continue;
                // The comma is written only once there is text before it: "PAT 1", then "PAT 1,
                // PMT 4". With no sections at all, the result begins with "; ".
                text += std::string(text.empty() ? "" : ", ") + TableFamily(static_cast<ETableList>(list)).name + " " +
                        std::to_string(sections.size());
            }
        }
        SIntakeStatistics intake{};
        pStore->GetIntakeStatistics(&intake);
        pStore->Release();
        return text + "; " + std::to_string(intake.stored) + " stored, " + std::to_string(intake.repeats) +
               " repeats, " + std::to_string(intake.refused) + " refused";
    }

    // The versions of one list's sections, in store order.
    std::string Versions(ETableList list) {
        // Versions are joined without a separator, so "12" could be versions 1 and 2 or version
        // 12. The result is unambiguous only while the versions have one digit.
        auto* pStore = Query<IStoreInspection>(m_pFilter, IID_IStoreInspection);
        if (pStore == nullptr) return "no IStoreInspection";
        std::string text;
        {
            CStoreReadGuard guard(pStore);
            void* pList = nullptr;
            // A list that cannot be fetched gives the same empty text as an empty one. Sections
            // that are not CLongSection are passed over, so there can be fewer versions than
            // sections.
            if (SUCCEEDED(pStore->GetStoreList(static_cast<DWORD>(list), &pList)))
                for (const CSection* pSection : *static_cast<const CSectionVector*>(pList))
                    if (const auto* pLong = dynamic_cast<const CLongSection*>(pSection))
                        text += std::to_string(pLong->GetVersionNumber());
        }
        pStore->Release();
        return text;
    }

    SDemuxStatistics Demux() {
        // Without the statistics interface the result stays all zeros, which the callers' expected
        // section counts then expose.
        SDemuxStatistics statistics{};
        if (auto* pStatistics = Query<IDemuxStatistics>(m_pDemux, IID_IDemuxStatistics)) {
            pStatistics->GetStatistics(&statistics);
            pStatistics->Release();
        }
        return statistics;
    }

    CLoadedModule m_host{KESTRIVAL_HOST_MODULE_FILE};
    CLoadedModule m_module{KESTRIVAL_MODULE_FILE};
    // Each pointer owns one reference, released in TearDown. A test that releases one earlier must
    // set it to null.
    IBaseFilter* m_pSource = nullptr;
    IBaseFilter* m_pDemux = nullptr;
    IBaseFilter* m_pFilter = nullptr;
    IGraphBuilder* m_pGraph = nullptr;
};

// What the Linux program stores from the demo input (kestrival summary).
constexpr char kDemoStore[] =
    "PAT 1, PMT 4, CAT 1, MGT 1, STT 1, RRT 1, TVCT 1, ATSC EIT 6, ETT 16, NIT 2, BAT 2, SDT actual 1, SDT other 2, "
    "EIT p/f actual 8, EIT p/f other 4, EIT schedule actual 12, EIT schedule other 4, TDT 1, TOT 1, EMM 1; "
    "116 stored, 490 repeats, 1 refused";

TEST_F(HostGraphTest, TheDemoStreamFillsTheStoreAsOnLinux) {
    Build(KESTRIVAL_DEMO_DIR "/demo.ts");
    if (HasFatalFailure()) return;
    RunToCompletion();
    EXPECT_EQ(Store(), kDemoStore);
    // Eight digits for the eight sections that kDemoStore lists under "EIT p/f actual".
    EXPECT_EQ(Versions(kEitPfList), "11221122");
    const SDemuxStatistics demux = Demux();
    EXPECT_EQ(demux.packetSize, 188u);
    EXPECT_EQ(demux.packetsRead, 2580u);
    // Every delivered section is accounted for in the intake figures: 116 stored + 490 repeats + 1
    // refused = 607. The lists themselves add up to 70 sections, so "stored" is not the number
    // held at the end.
    EXPECT_EQ(demux.sectionsDelivered, 607u);
    EXPECT_EQ(demux.sectionsDropped, 0u);

    // The source read the whole file.
    auto* pInfo = Query<IFileSourceInfo>(m_pSource, IID_IFileSourceInfo);
    ASSERT_NE(pInfo, nullptr);
    uint64_t read = 0, total = 0;
    EXPECT_EQ(pInfo->GetProgress(&read, &total), S_OK);
    // This agrees with the demultiplexer's count: 2580 packets of 188 bytes are 485040 bytes.
    EXPECT_EQ(read, 485040u);
    EXPECT_EQ(total, 485040u);
    pInfo->Release();
}

TEST_F(HostGraphTest, TheDemoSectionFileFillsTheStoreToo) {
    Build(KESTRIVAL_DEMO_DIR "/demo-sections.bin");
    if (HasFatalFailure()) return;
    RunToCompletion();
    // What the Linux program stores from the demo sections (kestrival summary).
    EXPECT_EQ(Store(), "PAT 1, PMT 3, CAT 1; 6 stored, 2 repeats, 0 refused");
    // The input holds bare sections rather than transport packets, so no packet size is reported.
    // The 8 delivered sections are the 6 stored plus the 2 repeats.
    EXPECT_EQ(Demux().packetSize, 0u);
    EXPECT_EQ(Demux().sectionsDelivered, 8u);
}

TEST_F(HostGraphTest, TheDemultiplexerAnswersTheSystemsClassIdAndTheModuleUnloadsWhenItsObjectsAreGone) {
    CLSID clsid{};
    EXPECT_EQ(m_pDemux->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(clsid == CLSID_MPEG2Demultiplexer);
    auto canUnloadNow = m_host.Entry<CanUnloadNowFunction>("DllCanUnloadNow");
    ASSERT_NE(canUnloadNow, nullptr);
    // The fixture's source and demultiplexer are alive and belong to this module. The section
    // filter comes from the other module and has no part in this answer.
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    IBaseFilter* pRenderer = nullptr;
    IBaseFilter* pStandIn = nullptr;
    EXPECT_EQ(m_host.Create(CLSID_EsFileRenderer, &pRenderer), S_OK);
    EXPECT_EQ(m_host.Create(CLSID_VbiDecoderStandIn, &pStandIn), S_OK);
    // The renderer counts as one for the system's graph; the stand-in takes what is forwarded.
    if (auto* pFlags = Query<IAMFilterMiscFlags>(pRenderer, IID_IAMFilterMiscFlags)) {
        EXPECT_EQ(pFlags->GetMiscFlags(), static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_RENDERER));
        pFlags->Release();
    } else {
        ADD_FAILURE() << "the renderer has no IAMFilterMiscFlags";
    }
    auto* pSink = Query<IUnknown>(pStandIn, IID_IServiceInfoSink);
    EXPECT_NE(pSink, nullptr);
    if (pSink != nullptr) pSink->Release();
    IBaseFilter* pNone = nullptr;
    // The section filter's class is served by the other module, so this class factory must refuse
    // it.
    EXPECT_EQ(m_host.Create(CLSID_SectionFilter, &pNone), CLASS_E_CLASSNOTAVAILABLE);
    for (IBaseFilter* pFilter : {pRenderer, pStandIn})
        if (pFilter != nullptr) pFilter->Release();
    // Nothing was added to the graph in this test, so these are the last references. Setting the
    // pointers to null keeps TearDown from releasing them again.
    for (IBaseFilter** ppFilter : {&m_pSource, &m_pDemux}) {
        (*ppFilter)->Release();
        *ppFilter = nullptr;
    }
    EXPECT_EQ(canUnloadNow(), S_OK);

    // An unlock without its lock does not count: the lock that follows keeps the module.
    typedef HRESULT(STDAPICALLTYPE * GetClassObjectFunction)(REFCLSID, REFIID, void**);
    auto getClassObject = m_host.Entry<GetClassObjectFunction>("DllGetClassObject");
    ASSERT_NE(getClassObject, nullptr);
    IClassFactory* pFactory = nullptr;
    ASSERT_EQ(getClassObject(CLSID_EsFileRenderer, IID_IClassFactory, reinterpret_cast<void**>(&pFactory)), S_OK);
    // If the unlock took the lock count from 0 to -1, the lock after it would only bring it back
    // to 0 and the module would report that it can unload. S_FALSE below shows that the count
    // stops at 0.
    EXPECT_EQ(pFactory->LockServer(FALSE), S_OK);
    EXPECT_EQ(pFactory->LockServer(TRUE), S_OK);
    pFactory->Release();
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    // The lock belongs to the module, not to the factory that set it: the first factory is gone,
    // and a second one undoes it.
    ASSERT_EQ(getClassObject(CLSID_EsFileRenderer, IID_IClassFactory, reinterpret_cast<void**>(&pFactory)), S_OK);
    EXPECT_EQ(pFactory->LockServer(FALSE), S_OK);
    pFactory->Release();
    EXPECT_EQ(canUnloadNow(), S_OK);
}

TEST_F(HostGraphTest, TheFileRendererMadeThroughComWritesWhatTheFileSourceDelivers) {
    IBaseFilter* pRenderer = nullptr;
    ASSERT_EQ(m_host.Create(CLSID_EsFileRenderer, &pRenderer), S_OK);
    const std::string copy = std::string(KESTRIVAL_DEMO_DIR) + "/renderer-copy.ts";
    // A copy left by an earlier run that stopped at an ASSERT could otherwise satisfy the size
    // check.
    DeleteFileA(copy.c_str());
    auto* pSink = Query<IFileSinkFilter>(pRenderer, IID_IFileSinkFilter);
    ASSERT_NE(pSink, nullptr);
    EXPECT_EQ(pSink->SetFileName(Widen(copy).c_str(), nullptr), S_OK);
    pSink->Release();

    auto* pLoad = Query<IFileSourceFilter>(m_pSource, IID_IFileSourceFilter);
    ASSERT_NE(pLoad, nullptr);
    EXPECT_EQ(pLoad->Load(Widen(KESTRIVAL_DEMO_DIR "/demo.ts").c_str(), nullptr), S_OK);
    pLoad->Release();
    ASSERT_EQ(m_pGraph->AddFilter(m_pSource, L"File Source"), S_OK);
    ASSERT_EQ(m_pGraph->AddFilter(pRenderer, L"File Renderer"), S_OK);
    IPin* pOut = Pin(m_pSource, L"Output");
    IPin* pIn = Pin(pRenderer, L"In");
    ASSERT_NE(pOut, nullptr);
    ASSERT_NE(pIn, nullptr);
    // ConnectDirect inserts no other filter between the pins, so the renderer gets the source's
    // output unchanged.
    EXPECT_EQ(m_pGraph->ConnectDirect(pOut, pIn, nullptr), S_OK);
    pOut->Release();
    pIn->Release();
    RunToCompletion();  // the renderer's EC_COMPLETE
    // TearDown handles just the fixture's three filters, so this one has to be taken out of the
    // graph and released here.
    m_pGraph->RemoveFilter(pRenderer);
    pRenderer->Release();

    WIN32_FILE_ATTRIBUTE_DATA written{}, original{};
    ASSERT_TRUE(GetFileAttributesExA(copy.c_str(), GetFileExInfoStandard, &written)) << copy;
    ASSERT_TRUE(GetFileAttributesExA(KESTRIVAL_DEMO_DIR "/demo.ts", GetFileExInfoStandard, &original));
    // The sizes are compared, not the contents. At 485040 bytes the demo file fits in the low half
    // of the size.
    EXPECT_EQ(written.nFileSizeLow, original.nFileSizeLow);
    DeleteFileA(copy.c_str());
}

TEST_F(HostGraphTest, TheFileSourceNamesThePathItCannotRead) {
    auto* pLoad = Query<IFileSourceFilter>(m_pSource, IID_IFileSourceFilter);
    auto* pInfo = Query<IFileSourceInfo>(m_pSource, IID_IFileSourceInfo);
    ASSERT_NE(pLoad, nullptr);
    ASSERT_NE(pInfo, nullptr);
    struct SCase {
        std::string path;
        HRESULT hr;
        const char* says;
    };
    const std::string missing = std::string(KESTRIVAL_DEMO_DIR) + "/no such file.ts";
    const SCase cases[] = {
        {missing, E_FILE_NOT_FOUND, ": cannot open: "},
        {KESTRIVAL_DEMO_DIR, E_READ_FAULT, ": cannot read: is a directory"},
        {KESTRIVAL_MODULE_FILE, VFW_E_UNKNOWN_FILE_TYPE, ""},
    };
    // One source object serves all the cases, so they also show that a failed Load leaves it
    // usable and that the error text follows the latest path.
    for (const SCase& test : cases) {
        EXPECT_EQ(pLoad->Load(Widen(test.path).c_str(), nullptr), test.hr) << test.path;
        char text[1024] = "";
        pInfo->GetErrorText(text, sizeof text);
        // rfind with position 0 can match only at the start, so this asks whether the text begins
        // with the path. A path found further on gives npos and fails.
        EXPECT_EQ(std::string(text).rfind(test.path, 0), 0u) << text;
        EXPECT_NE(std::string(text).find(test.says), std::string::npos) << text;
    }
    pInfo->Release();
    pLoad->Release();
}

}  // namespace

// Viewing on Windows: the programmes page of Morvanel.ax in a real dialog, on a graph of the
// system's filter graph manager with the host module's file source, demultiplexer and two
// elementary stream file renderers. A programme's row is selected as the list view does it,
// its PIDs typed into the boxes, and Start Viewing pressed with BM_CLICK; the demultiplexer
// then has "MpegVideo" and "MpegAudio", the graph has rendered them (into the renderers
// already in it, which a graph tries first), and a run through the demo input leaves the
// programme's elementary stream bytes in the two files. Nothing of the modules is linked:
// every object is made through a module's class factory.

#include <gtest/gtest.h>

#include "platform/base/SystemHeaders.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "include/kestrival/Classes.h"
#include "include/kestrival/PageControls.h"
#include "platform/base/MediaType.h"
#include "platform/base/MediaTypes.h"
#include "platform/base/Mpeg2Interfaces.h"
#include "platform/runtime/EsFileRenderer.h"
#include "platform/runtime/FileSource.h"
#include "tests/support/WindowsControls.h"
#include "tests/windows/HostModules.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace ProgramsDialog;
using namespace host_modules;

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The PES payload bytes of one PID in a transport stream, in order, from its first PES start.
Bytes PesPayloads(const Bytes& ts, uint16_t pid) {
    Bytes out;
    bool started = false;
    size_t remaining = SIZE_MAX;  // of a PES packet of a stated length
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        const uint8_t* packet = &ts[at];
        if (packet[0] != 0x47 || (((packet[1] & 0x1F) << 8) | packet[2]) != pid) continue;
        const int control = (packet[3] >> 4) & 3;
        if ((control & 1) == 0) continue;
        size_t offset = 4 + ((control & 2) != 0 ? 1u + packet[4] : 0u);
        if (offset >= 188) continue;
        const uint8_t* data = packet + offset;
        size_t size = 188 - offset;
        if ((packet[1] & 0x40) != 0) {
            started = size >= 9 && data[0] == 0 && data[1] == 0 && data[2] == 1 && 9u + data[8] <= size;
            if (!started) continue;
            const size_t length = (static_cast<size_t>(data[4]) << 8) | data[5];
            const size_t header = 9u + data[8];
            remaining = length != 0 ? length + 6 - header : SIZE_MAX;
            data += header;
            size -= header;
        }
        if (!started) continue;
        const size_t take = std::min(size, remaining);
        out.insert(out.end(), data, data + take);
        if (remaining != SIZE_MAX) remaining -= take;
    }
    return out;
}

std::string Text(HWND hwnd) {
    char text[512] = "";
    GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

std::string CellText(HWND hList, int row, int column) {
    char text[512] = "";
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(hList, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
}

// Handles what the windows of this thread have been sent or posted.
void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

class ViewingTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_TRUE(m_host.Loaded()) << KESTRIVAL_HOST_MODULE_FILE << ": error " << GetLastError();
        ASSERT_TRUE(m_module.Loaded()) << KESTRIVAL_MODULE_FILE << ": error " << GetLastError();
        ASSERT_EQ(m_host.Create(CLSID_FileSource, &m_pSource), S_OK);
        ASSERT_EQ(m_host.Create(CLSID_MPEG2Demultiplexer, &m_pDemux), S_OK);
        ASSERT_EQ(m_module.Create(CLSID_SectionFilter, &m_pFilter), S_OK);
        for (IBaseFilter*& pRenderer : m_pRenderers) ASSERT_EQ(m_host.Create(CLSID_EsFileRenderer, &pRenderer), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&m_pGraph)),
                  S_OK);
        m_pControl = Query<IMediaControl>(m_pGraph, IID_IMediaControl);
        m_pEvents = Query<IMediaEvent>(m_pGraph, IID_IMediaEvent);
        ASSERT_NE(m_pControl, nullptr);
        ASSERT_NE(m_pEvents, nullptr);
        // The section filter is no renderer to the system's graph, which then never sends
        // its own EC_COMPLETE: the filters' own are counted instead.
        EXPECT_EQ(m_pEvents->CancelDefaultHandling(EC_COMPLETE), S_OK);
    }
    void TearDown() override {
        if (m_pPage != nullptr) {
            if (m_hPage != nullptr) m_pPage->Deactivate();
            m_pPage->SetObjects(0, nullptr);
            m_pPage->Release();
        }
        if (m_hParent != nullptr) DestroyWindow(m_hParent);
        if (m_pControl != nullptr) m_pControl->Stop();
        for (IUnknown* p : {static_cast<IUnknown*>(m_pEvents), static_cast<IUnknown*>(m_pControl)})
            if (p != nullptr) p->Release();
        IBaseFilter* filters[] = {m_pRenderers[0], m_pRenderers[1], m_pFilter, m_pDemux, m_pSource};
        for (IBaseFilter* pFilter : filters) {
            if (pFilter == nullptr) continue;
            if (m_pGraph != nullptr) m_pGraph->RemoveFilter(pFilter);
            pFilter->Release();
        }
        if (m_pGraph != nullptr) m_pGraph->Release();
        for (const std::string& file : m_files) DeleteFileA(file.c_str());
        CoUninitialize();
    }

    // Source -> demultiplexer -> section filter with the PIDs that start the table chain.
    void Build(const std::string& input) {
        BuildTableGraph(m_pGraph, m_pSource, m_pDemux, m_pFilter, input, {0x0000, 0x0010, 0x0011, 0x0014, 0x1FFB});
    }

    // The two file renderers in the graph, each with a file of its own, not yet connected.
    void AddRenderers() {
        const char* names[] = {"viewing-1.es", "viewing-2.es"};
        for (int i = 0; i < 2; ++i) {
            const std::string file = std::string(KESTRIVAL_DEMO_DIR) + "/" + names[i];
            DeleteFileA(file.c_str());
            m_files.push_back(file);
            auto* pSink = Query<IFileSinkFilter>(m_pRenderers[i], IID_IFileSinkFilter);
            ASSERT_NE(pSink, nullptr);
            EXPECT_EQ(pSink->SetFileName(Widen(file).c_str(), nullptr), S_OK);
            pSink->Release();
            ASSERT_EQ(m_pGraph->AddFilter(m_pRenderers[i], Widen(names[i]).c_str()), S_OK);
        }
    }

    // Runs the input once from its start until `completes` filters have sent EC_COMPLETE (at
    // most 60 seconds), handling this thread's messages meanwhile; leaves the graph stopped.
    void RunThrough(int completes) {
        m_pControl->Stop();
        LONG code = 0;
        LONG_PTR param1 = 0, param2 = 0;
        while (m_pEvents->GetEvent(&code, &param1, &param2, 0) == S_OK) m_pEvents->FreeEventParams(code, param1, param2);
        const HRESULT hrRun = m_pControl->Run();
        ASSERT_TRUE(SUCCEEDED(hrRun)) << std::hex << hrRun;
        const ULONGLONG deadline = GetTickCount64() + 60000;
        int complete = 0;
        while (complete < completes && GetTickCount64() < deadline) {
            Pump();
            if (m_pEvents->GetEvent(&code, &param1, &param2, 20) != S_OK) continue;
            EXPECT_NE(code, EC_ERRORABORT);
            if (code == EC_COMPLETE) ++complete;
            m_pEvents->FreeEventParams(code, param1, param2);
        }
        m_pControl->Stop();
        ASSERT_EQ(complete, completes) << "EC_COMPLETEs within 60 seconds";
    }

    // The programmes page, made through the module's class factory, on the section filter,
    // activated in a window of its own.
    void OpenPage() {
        ASSERT_EQ(m_module.Create(CLSID_ProgramsPage, IID_IPropertyPage, reinterpret_cast<void**>(&m_pPage)), S_OK);
        IUnknown* objects[] = {m_pFilter};
        ASSERT_EQ(m_pPage->SetObjects(1, objects), S_OK);
        m_hParent = CreateWindowExA(0, "STATIC", "Viewing test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 700,
                                    nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(m_hParent, nullptr);
        const RECT rect{0, 0, 780, 660};
        ASSERT_EQ(m_pPage->Activate(m_hParent, &rect, FALSE), S_OK);
        m_hPage = GetWindow(m_hParent, GW_CHILD);
        ASSERT_NE(m_hPage, nullptr);
        Pump();
    }

    HWND Control(int id) const { return GetDlgItem(m_hPage, id); }

    // Selects a row as a click does: the list view sends its own LVN_ITEMCHANGED.
    void SelectRow(HWND hList, int row) {
        LVITEMA item{};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(hList, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        Pump();
    }

    // The filter at the other end of a demultiplexer output pin; null when unconnected.
    IBaseFilter* RendererOf(const wchar_t* pinName) {
        IPin* pPin = nullptr;
        if (FAILED(m_pDemux->FindPin(pinName, &pPin)) || pPin == nullptr) return nullptr;
        IPin* pTo = nullptr;
        IBaseFilter* pFilter = nullptr;
        if (SUCCEEDED(pPin->ConnectedTo(&pTo)) && pTo != nullptr) {
            PIN_INFO info{};
            if (SUCCEEDED(pTo->QueryPinInfo(&info))) pFilter = info.pFilter;
            pTo->Release();
        }
        pPin->Release();
        if (pFilter != nullptr) pFilter->Release();  // the graph holds it
        return pFilter;
    }

    std::string FileOf(IBaseFilter* pRenderer) const {
        for (int i = 0; i < 2; ++i)
            if (pRenderer == m_pRenderers[i]) return m_files[static_cast<size_t>(i)];
        return {};
    }

    CLoadedModule m_host{KESTRIVAL_HOST_MODULE_FILE};
    CLoadedModule m_module{KESTRIVAL_MODULE_FILE};
    IBaseFilter* m_pSource = nullptr;
    IBaseFilter* m_pDemux = nullptr;
    IBaseFilter* m_pFilter = nullptr;
    IBaseFilter* m_pRenderers[2] = {nullptr, nullptr};
    IGraphBuilder* m_pGraph = nullptr;
    IMediaControl* m_pControl = nullptr;
    IMediaEvent* m_pEvents = nullptr;
    IPropertyPage* m_pPage = nullptr;
    HWND m_hParent = nullptr;
    HWND m_hPage = nullptr;
    std::vector<std::string> m_files;
};

TEST_F(ViewingTest, StartViewingRendersTheProgrammesVideoAndAudioIntoTheFileRenderers) {
    const std::string input = KESTRIVAL_DEMO_DIR "/demo.ts";
    ASSERT_NO_FATAL_FAILURE(Build(input));
    ASSERT_NO_FATAL_FAILURE(RunThrough(1));  // the section filter's: the store the page reads is full
    ASSERT_NO_FATAL_FAILURE(AddRenderers());
    ASSERT_NO_FATAL_FAILURE(OpenPage());

    // The first programme (the row after the network's) and its streams.
    HWND hPrograms = Control(kProgramList);
    HWND hStreams = Control(kStreamList);
    ASSERT_GE(SendMessageA(hPrograms, LVM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_EQ(CellText(hPrograms, 1, 0), "257  [0x0101]");
    SelectRow(hPrograms, 1);
    std::string video, audio;
    const int streams = static_cast<int>(SendMessageA(hStreams, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < streams; ++row) {
        const std::string type = CellText(hStreams, row, 1);
        const std::string pid = CellText(hStreams, row, 0);
        if (type == "0x02" && video.empty()) video = pid.substr(0, pid.find(' '));
        if ((type == "0x03" || type == "0x04") && audio.empty()) audio = pid.substr(0, pid.find(' '));
    }
    ASSERT_EQ(video, "257") << streams << " streams";
    ASSERT_EQ(audio, "258");

    // Typed into the boxes, and the button pressed as a click presses it.
    ASSERT_TRUE(SetWindowTextA(Control(kVideoPidBox), video.c_str()));
    ASSERT_TRUE(SetWindowTextA(Control(kAudioPidBox), audio.c_str()));
    SendMessageA(Control(kViewingButton), BM_CLICK, 0, 0);
    Pump();
    EXPECT_EQ(Text(Control(kViewingButton)), "Stop Viewing");

    // The two pins, each rendered into one of the file renderers.
    IBaseFilter* pVideoRenderer = RendererOf(L"MpegVideo");
    IBaseFilter* pAudioRenderer = RendererOf(L"MpegAudio");
    ASSERT_NE(pVideoRenderer, nullptr) << "MpegVideo is missing or not rendered";
    ASSERT_NE(pAudioRenderer, nullptr) << "MpegAudio is missing or not rendered";
    const std::string videoFile = FileOf(pVideoRenderer), audioFile = FileOf(pAudioRenderer);
    ASSERT_FALSE(videoFile.empty()) << "MpegVideo went to a renderer of the system's";
    ASSERT_FALSE(audioFile.empty()) << "MpegAudio went to a renderer of the system's";
    EXPECT_NE(videoFile, audioFile);
    OAFilterState state = State_Stopped;
    EXPECT_EQ(m_pControl->GetState(5000, &state), S_OK);
    EXPECT_EQ(state, State_Running);

    // A run through the input: the files hold the PIDs' elementary stream bytes.
    ASSERT_NO_FATAL_FAILURE(RunThrough(3));  // the section filter's and the two renderers'
    const Bytes ts = ReadBytes(input);
    const Bytes videoBytes = PesPayloads(ts, 0x0101), audioBytes = PesPayloads(ts, 0x0102);
    ASSERT_FALSE(videoBytes.empty());
    ASSERT_FALSE(audioBytes.empty());
    const Bytes videoWritten = ReadBytes(videoFile), audioWritten = ReadBytes(audioFile);
    EXPECT_EQ(videoWritten.size(), videoBytes.size());
    EXPECT_TRUE(videoWritten == videoBytes) << videoFile;
    EXPECT_EQ(audioWritten.size(), audioBytes.size());
    EXPECT_TRUE(audioWritten == audioBytes) << audioFile;

    // Stop Viewing: the button offers a start again.
    SendMessageA(Control(kViewingButton), BM_CLICK, 0, 0);
    Pump();
    EXPECT_EQ(Text(Control(kViewingButton)), "Start Viewing");
}

// Without the file renderers the system's graph finds nothing that renders the viewing pins:
// the page takes them away, the graph goes on running as it was, and a message box says why.
TEST_F(ViewingTest, AStartViewingThatCannotRenderLeavesTheGraphAsItWasAndSaysWhy) {
    ASSERT_NO_FATAL_FAILURE(Build(KESTRIVAL_DEMO_DIR "/demo.ts"));
    ASSERT_NO_FATAL_FAILURE(RunThrough(1));
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
    OAFilterState state = State_Stopped;
    ASSERT_EQ(m_pControl->GetState(5000, &state), S_OK);
    ASSERT_EQ(state, State_Running);
    ClearMessageBoxes();
    ASSERT_TRUE(SetWindowTextA(Control(kVideoPidBox), "257"));
    ASSERT_TRUE(SetWindowTextA(Control(kAudioPidBox), "258"));
    SendMessageA(Control(kViewingButton), BM_CLICK, 0, 0);
    Pump();
    if (RendererOf(L"MpegVideo") != nullptr) GTEST_SKIP() << "the system renders the programme's video itself";
    EXPECT_EQ(Text(Control(kViewingButton)), "Start Viewing");
    EXPECT_EQ(m_pControl->GetState(5000, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    const std::vector<MessageBoxRecord> boxes = GetMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("The video stream (PID 257) cannot be rendered (error 0x", 0), 0u) << boxes[0].text;
    IPin* pPin = nullptr;
    EXPECT_TRUE(FAILED(m_pDemux->FindPin(L"MpegVideo", &pPin)));
    if (pPin != nullptr) pPin->Release();
}

}  // namespace

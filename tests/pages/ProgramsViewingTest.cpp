// Viewing through the programmes page on a real graph: file source, MPEG-2 demultiplexer
// and section filter, with file renderers behind the viewing pins, so that what a viewing
// delivered is read back byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/AnalyserGraph.h"
#include "filter/SectionFilter.h"
#include "pages/PageResources.h"
#include "pages/ProgramsPage.h"
#include "pages/StreamTypeNames.h"
#include "platform/base/MediaType.h"
#include "platform/base/WindowFunctions.h"
#include "platform/runtime/Controls.h"
#include "platform/runtime/ComRuntime.h"
#include "platform/runtime/Dialog.h"
#include "platform/runtime/FileSource.h"
#include "platform/runtime/FilterGraph.h"
#include "platform/runtime/PropertyFrame.h"
#include "platform/runtime/TsPacketiser.h"
#include "sections/SectionBuilder.h"
#include "tests/support/SectionTestSupport.h"
#include "tests/support/TestData.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Control numbers in the page's dialog template, by which Control finds the windows; they have to
// follow the template.
constexpr int kProgramList = 1002;
constexpr int kTsidField = 1003;
constexpr int kVersionField = 1004;
constexpr int kStreamList = 1005;
constexpr int kAudioBox = 1006;
constexpr int kVideoBox = 1007;
constexpr int kViewingButton = 1008;
constexpr int kRefreshButton = 1009;

// ---- the generated stream ---------------------------------------------------------------

Bytes Pat(uint8_t version, const std::vector<std::pair<uint16_t, uint16_t>>& programs) {
    // The transport stream id 0x0401 is what the page shows as 1025.
    CSectionBuilder pat = CSectionBuilder::Long(0x00, 0x0401, version);
    // The network entry comes first in every table built here, so row 0 of the programme list is
    // the network row and programme 1 is on row 1.
    pat.U16(0).Pid(0x0010);
    for (const auto& [number, pid] : programs) pat.U16(number).Pid(pid);
    return pat.Build();
}

// Programme 1: MPEG-2 video on 0x101, MPEG-2 audio on 0x102. Programme 2: MPEG-1 video on
// 0x201, MPEG-1 audio on 0x202, AC-3 on 0x203 and private data on 0x204.
struct SGeneratedStream {
    // Removing with an error code keeps the destructor from throwing if the file is already gone.
    // An empty path means that no file was written.
    ~SGeneratedStream() {
        std::error_code ignored;
        if (!path.empty()) fs::remove(path, ignored);
    }
    std::string path;
    std::map<uint16_t, Bytes> payloads;  // the PES payload bytes of each PID, in order
};

// Writes the file on the first call and returns the same stream on later ones. The initialiser of
// written does the work, which C++ runs once even when several threads call. stream is declared
// first because the initialiser fills it. The result is a reference to a static object, so tests
// may keep it.
const SGeneratedStream& GeneratedStream() {
    static SGeneratedStream stream;  // written once; removed at exit
    static const bool written = [] {
        SGeneratedStream& s = stream;
        const Bytes pat = Pat(1, {{1, 0x0100}, {2, 0x0200}});
        const Bytes pmt1 = PmtWithStreams(1, {{0x02, 0x0101}, {0x04, 0x0102}});
        const Bytes pmt2 = PmtWithStreams(2, {{0x01, 0x0201}, {0x03, 0x0202}, {0x81, 0x0203}, {0x06, 0x0204}});
        // One elementary stream: its PID, the stream id in its PES headers, and whether its
        // packets are built bounded. Only PID 0x0101 is unbounded, so the input has both kinds.
        struct SPes {
            uint16_t pid;
            uint8_t streamId;
            bool bounded;
        };
        const SPes streams[] = {{0x0101, 0xE0, false}, {0x0102, 0xC0, true}, {0x0201, 0xE1, true},
                                {0x0202, 0xC1, true},  {0x0203, 0xBD, true}, {0x0204, 0xBD, true}};
        // One packetiser for each PID, kept through all the rounds: try_emplace makes it on first
        // use and finds it again later. Continuity counters run separately for each PID, so a new
        // packetiser in each round would break the numbering.
        std::map<uint16_t, CTsPacketiser> packetisers;
        auto packetiser = [&packetisers](uint16_t pid) -> CTsPacketiser& {
            return packetisers.try_emplace(pid, pid).first->second;
        };
        Bytes ts;
        uint32_t seed = 12345;
        for (int round = 0; round < 12; ++round) {
            // The tables go out in rounds 0, 4 and 8, the PAT ahead of the PMTs and both ahead of
            // the streams, so a reader knows the programmes before their first packet and meets
            // the tables again later.
            if (round % 4 == 0) {
                packetiser(0x0000).AddSection(pat, ts);
                packetiser(0x0100).AddSection(pmt1, ts);
                packetiser(0x0200).AddSection(pmt2, ts);
            }
            for (const SPes& pes : streams) {
                // Lengths lie between 1 and 900 bytes and differ from round to round. For PID 257,
                // round 0 gives 1 + 7967 % 900 = 768 and round 1 gives 1 + 8124 % 900 = 25, so
                // payloads both longer and shorter than the 184 bytes that a transport packet can
                // carry occur.
                const size_t length = 1 + (round * 157 + pes.pid * 31) % 900;
                Bytes payload(length);
                for (uint8_t& byte : payload) {
                    // A linear congruential generator with a fixed seed: each run writes the same
                    // bytes, and a failed comparison can be repeated. The 32-bit overflow is part
                    // of the method. The byte is taken from bits 16 to 23, since the lowest bits
                    // of such a generator repeat after a short period.
                    seed = seed * 1103515245u + 12345u;
                    byte = static_cast<uint8_t>(seed >> 16);
                }
                // Even rounds carry five more header bytes and odd rounds none, so the
                // demultiplexer has to find the start of the payload from each packet's own header
                // length.
                const Bytes headerData = round % 2 == 0 ? Bytes{0x21, 0x00, 0x01, 0x00, 0x01} : Bytes{};
                Bytes packet = BuildPesPacket(pes.streamId, payload, headerData, pes.bounded);
                // Byte 7 counts from the start of the packet: three bytes of start code prefix,
                // the stream id, two bytes of length and one byte of flags come before it.
                if (!headerData.empty()) packet[7] = 0x80;  // PTS_DTS_flags: a PTS follows
                packetiser(pes.pid).AddPes(packet, ts);
                // Only the payload is collected, without the PES headers, because that is what the
                // renderer's file must hold after a viewing.
                Bytes& all = s.payloads[pes.pid];
                all.insert(all.end(), payload.begin(), payload.end());
            }
        }
        // One file per process: the tests of this program may run side by side.
        s.path = (TestTempDir() / ("programs-viewing-" + std::to_string(::getpid()) + ".ts")).string();
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a test opens it.
        std::ofstream(s.path, std::ios::binary)
            .write(reinterpret_cast<const char*>(ts.data()), static_cast<std::streamsize>(ts.size()));
        return true;
    }();
    (void)written;
    return stream;
}

// ---- the format blocks, written out field by field --------------------------------------

class CLittleEndian {
public:
    // Appends the lowest bytes of value, least significant first: Put(0x0050, 2) adds 50 00. From
    // the ninth byte on it adds zeros, because shifting a 64-bit value by 64 or more is undefined;
    // that makes Put(0, 16) a way to clear a whole rectangle.
    CLittleEndian& Put(uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) m_bytes.push_back(i < 8 ? static_cast<uint8_t>(value >> (8 * i)) : 0);
        return *this;
    }
    CLittleEndian& Append(const Bytes& bytes) {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    const Bytes& Get() const { return m_bytes; }

private:
    Bytes m_bytes;
};

// An MPEG2VIDEOINFO built byte by byte, so that the check does not depend on the structure the
// page fills. The fixed part takes 132 bytes: 72 up to the bitmap header, 40 for that header and
// 20 for the five fields after it. With the 86 bytes of the sequence header the block has 218.
Bytes ExpectedVideoFormat() {
    const Bytes sequenceHeader = {
        0x00, 0x00, 0x01, 0xB3, 0x2D, 0x01, 0xE0, 0x24, 0x09, 0xC4, 0x23, 0x81, 0x10, 0x11, 0x11, 0x12, 0x12,
        0x12, 0x13, 0x13, 0x13, 0x13, 0x14, 0x14, 0x14, 0x14, 0x14, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x16,
        0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x18, 0x18, 0x18,
        0x19, 0x18, 0x18, 0x18, 0x19, 0x1A, 0x1A, 0x1A, 0x1A, 0x19, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1C, 0x1C,
        0x1C, 0x1C, 0x1E, 0x1E, 0x1E, 0x1F, 0x1F, 0x21, 0x00, 0x00, 0x01, 0xB5, 0x14, 0x82, 0x00, 0x01, 0x00,
        0x00};
    CLittleEndian b;
    b.Put(0, 4).Put(0, 4).Put(720, 4).Put(480, 4);  // rcSource
    b.Put(0, 16);                                    // rcTarget
    // AvgTimePerFrame counts units of 100 ns: 333667 is 33.3667 ms, about 29.97 frames a second.
    b.Put(4000000, 4).Put(0, 4).Put(333667, 8);      // dwBitRate, dwBitErrorRate, AvgTimePerFrame
    // Interlace and copy protection flags, the picture aspect ratio 4 to 3, then the control flags
    // and a reserved field.
    b.Put(0, 4).Put(0, 4).Put(4, 4).Put(3, 4).Put(0, 4).Put(0, 4);
    // bmiHeader
    b.Put(40, 4).Put(720, 4).Put(480, 4).Put(0, 2).Put(0, 2).Put(0, 4).Put(0, 4).Put(2000, 4).Put(53031, 4);
    b.Put(0, 4).Put(0, 4);
    // The second value, 86, is the length of the sequence header appended below. If those bytes
    // change in number, this value and the size of 218 that the test expects must change as well.
    b.Put(455832, 4).Put(86, 4).Put(2, 4).Put(2, 4).Put(0, 4);  // start time code .. dwFlags
    b.Append(sequenceHeader);
    return b.Get();
}

// A WAVEFORMATEX of 18 bytes followed by the 22 extra bytes of MPEG1WAVEFORMAT, which is the 22 at
// the end of the first line. The numbers agree with one another: 32000 bytes a second are the
// 256000 bits a second of the second line, and a Layer II frame has 144 * 256000 / 48000 = 768
// bytes, the block alignment.
Bytes ExpectedAudioFormat() {
    CLittleEndian b;
    b.Put(0x0050, 2).Put(2, 2).Put(48000, 4).Put(32000, 4).Put(768, 2).Put(0, 2).Put(22, 2);
    b.Put(2, 2).Put(256000, 4).Put(1, 2).Put(1, 2).Put(1, 2).Put(0x001C, 2).Put(0, 4).Put(0, 4);
    return b.Get();
}

// ---- the graphs ---------------------------------------------------------------------------

// File source, demultiplexer and a section filter of this program on the demultiplexer's
// section pin, with the starting PIDs mapped: the graph of the commands, with a filter that
// the test can also feed directly.
class CTestGraph {
public:
    CTestGraph() = default;
    CTestGraph(const CTestGraph&) = delete;
    CTestGraph& operator=(const CTestGraph&) = delete;
    // Also cleans up after an Open that stopped halfway, hence the null checks. The graph is
    // stopped first, so that no data flows while filters are taken out; the filters leave the
    // graph before their references are dropped, and the graph goes last.
    ~CTestGraph() {
        if (auto* pControl = QueryAs<IMediaControl>(m_pGraph, IID_IMediaControl)) {
            pControl->Stop();
            pControl->Release();
        }
        if (m_pSectionPin != nullptr) m_pSectionPin->Release();
        for (IBaseFilter* pFilter : {m_pFilter, m_pDemux, m_pSource}) {
            if (pFilter == nullptr) continue;
            if (m_pGraph != nullptr) m_pGraph->RemoveFilter(pFilter);
            pFilter->Release();
        }
        if (m_pGraph != nullptr) m_pGraph->Release();
    }

    // The ASSERTs return from this function only, so a caller has to wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void Open(const std::string& input) {
        ASSERT_EQ(CreateFilterGraph(&m_pGraph), S_OK);
        ASSERT_EQ(CreateFileSource(&m_pSource), S_OK);
        ASSERT_EQ(CreateMpeg2Demultiplexer(&m_pDemux), S_OK);
        HRESULT hr = S_OK;
        CUnknown* pUnknown = CSectionFilter::CreateInstance(nullptr, &hr);
        ASSERT_NE(pUnknown, nullptr);
        // The query takes the reference that m_pFilter holds and the destructor releases.
        ASSERT_EQ(pUnknown->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&m_pFilter)), S_OK);

        auto* pLoad = QueryAs<IFileSourceFilter>(m_pSource, IID_IFileSourceFilter);
        ASSERT_NE(pLoad, nullptr);
        const std::wstring path(input.begin(), input.end());
        // The result is kept and checked only after the release, because a failed ASSERT returns
        // at once and would leak the interface. The other interfaces below are handled the same
        // way.
        hr = pLoad->Load(path.c_str(), nullptr);
        pLoad->Release();
        ASSERT_EQ(hr, S_OK);
        // The filters have to be in the graph before their pins are connected, since the graph
        // connects only pins of filters it holds.
        ASSERT_EQ(m_pGraph->AddFilter(m_pSource, L"File Source"), S_OK);
        ASSERT_EQ(m_pGraph->AddFilter(m_pDemux, L"MPEG-2 Demultiplexer"), S_OK);
        ASSERT_EQ(m_pGraph->AddFilter(m_pFilter, L"Kestrival PSIP/SI Filter"), S_OK);
        ASSERT_EQ(Connect(m_pSource, L"Output", m_pDemux, L"Input"), S_OK);

        auto* pDemux = QueryAs<IMpeg2Demultiplexer>(m_pDemux, IID_IMpeg2Demultiplexer);
        ASSERT_NE(pDemux, nullptr);
        CMediaType sections(&MEDIATYPE_MPEG2_SECTIONS);
        // The name under which the section pin shows up in the list of the demultiplexer's pins
        // that a test compares.
        wchar_t pinName[] = L"PSI";
        hr = pDemux->CreateOutputPin(&sections, pinName, &m_pSectionPin);
        pDemux->Release();
        ASSERT_EQ(hr, S_OK);
        IPin* pFilterIn = nullptr;
        ASSERT_EQ(m_pFilter->FindPin(L"Input", &pFilterIn), S_OK);
        hr = m_pGraph->ConnectDirect(m_pSectionPin, pFilterIn, nullptr);
        pFilterIn->Release();
        ASSERT_EQ(hr, S_OK);
        auto* pMap = QueryAs<IMPEG2PIDMap>(m_pSectionPin, IID_IMPEG2PIDMap);
        ASSERT_NE(pMap, nullptr);
        // PID 0x0010 in this list is what lets a test provoke a failed mapping: the section pin
        // has it already when the page asks for it as an elementary stream. The count passed to
        // MapPID has to match the number of entries.
        ULONG pids[] = {0x0000, 0x0010, 0x0011, 0x0014, 0x1FFB};
        hr = pMap->MapPID(5, pids, MEDIA_MPEG2_PSI);
        pMap->Release();
        ASSERT_EQ(hr, S_OK);
    }

    IBaseFilter* Filter() const { return m_pFilter; }
    IBaseFilter* Demultiplexer() const { return m_pDemux; }

private:
    // Stops at the first step that fails and returns its result. Whichever pins were found are
    // released on every path; the connection itself does not need these references.
    HRESULT Connect(IBaseFilter* pFrom, const wchar_t* out, IBaseFilter* pTo, const wchar_t* in) {
        IPin* pOut = nullptr;
        IPin* pIn = nullptr;
        HRESULT hr = pFrom->FindPin(out, &pOut);
        if (SUCCEEDED(hr)) hr = pTo->FindPin(in, &pIn);
        if (SUCCEEDED(hr)) hr = m_pGraph->ConnectDirect(pOut, pIn, nullptr);
        if (pOut != nullptr) pOut->Release();
        if (pIn != nullptr) pIn->Release();
        return hr;
    }

    IGraphBuilder* m_pGraph = nullptr;
    IBaseFilter* m_pSource = nullptr;
    IBaseFilter* m_pDemux = nullptr;
    IBaseFilter* m_pFilter = nullptr;
    IPin* m_pSectionPin = nullptr;
};

// ---- the session: graph, frame and page --------------------------------------------------

class CViewingSession {
public:
    CViewingSession() = default;
    CViewingSession(const CViewingSession&) = delete;
    CViewingSession& operator=(const CViewingSession&) = delete;
    // The graph is released only after the frame, and the graph's owners go before the folder is
    // deleted, because the file renderers write into it. The frame has to go while the filter
    // still exists, since the page is connected to it.
    ~CViewingSession() {
        m_frame.reset();  // the page lets go of the graph first
        if (m_pEvents != nullptr) m_pEvents->Release();
        if (m_pControl != nullptr) m_pControl->Release();
        if (m_pGraph != nullptr) m_pGraph->Release();
        m_analyser.reset();
        m_test.reset();
        std::error_code ignored;
        if (!m_dir.empty()) fs::remove_all(m_dir, ignored);
    }

    // Runs the input through a graph (the commands' own, with the filter of the module,
    // when throughCommands), then opens the frame on the filter with the programmes page
    // shown.
    void Open(const std::string& input, const std::string& name, bool throughCommands = false) {
        // The process number and the caller's name keep sessions that run side by side in separate
        // folders. Anything left there is deleted first, so that a file found later was written by
        // this session.
        m_dir = TestTempDir() / ("programs-viewing-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        if (throughCommands) {
            // The module is registered before the graph is opened, because in this mode the
            // section filter is to come from the module file and not from this program.
            CoAddActivationModule(KESTRIVAL_MODULE_FILE);
            m_analyser = std::make_unique<CAnalyserGraph>();
            std::string error;
            ASSERT_TRUE(m_analyser->Open(input, error)) << error;
            ASSERT_TRUE(m_analyser->RunToEnd(nullptr, error)) << error;
            m_pFilter = m_analyser->Filter();
            m_pDemux = m_analyser->Demultiplexer();
        } else {
            m_test = std::make_unique<CTestGraph>();
            // Passes a failure inside the test graph's Open on to this function, which would
            // otherwise go on with null filters.
            ASSERT_NO_FATAL_FAILURE(m_test->Open(input));
            m_pFilter = m_test->Filter();
            m_pDemux = m_test->Demultiplexer();
        }
        // QueryFilterInfo returns the graph with a reference added. m_pGraph takes that reference
        // over, and the destructor releases it.
        FILTER_INFO info{};
        ASSERT_EQ(m_pFilter->QueryFilterInfo(&info), S_OK);
        ASSERT_NE(info.pGraph, nullptr);
        m_pGraph = info.pGraph;
        // Set before a viewing can render anything: video.es and audio.es are looked for in this
        // folder.
        ASSERT_EQ(SetGraphRenderDirectory(m_pGraph, m_dir.string()), S_OK);
        m_pControl = QueryAs<IMediaControl>(m_pGraph, IID_IMediaControl);
        m_pEvents = QueryAs<IMediaEvent>(m_pGraph, IID_IMediaEvent);
        ASSERT_NE(m_pControl, nullptr);
        ASSERT_NE(m_pEvents, nullptr);
        // The commands' graph has already run to its end. The test graph has only been built, so
        // it runs here to fill the filter's tables before the page reads them.
        if (!throughCommands) {
            ASSERT_NO_FATAL_FAILURE(RunThrough());
        }

        SetModuleInstance(LoadModuleResources(&GetPageResources()));
        m_registry.Register(CLSID_ProgramsPage, &CProgramsPage::CreateInstance);
        // The frame keeps a pointer to the registry, which therefore is a member declared before
        // it and outlives it.
        m_frame = std::make_unique<CPropertyFrame>(&m_registry);
        ASSERT_EQ(m_frame->Open(m_pFilter), S_OK);
        ASSERT_EQ(m_frame->ShowPage(0), S_OK);
        // From here on, the recorded message boxes belong to what the test does with the page.
        ClearMessageBoxes();
    }

    HWND Control(int id) const { return GetDlgItem(m_frame->ActivePageDialog(), id); }
    std::string Text(int id) const { return GetControlText(Control(id)); }
    Rows ListRows(int id) const { return GetListViewRows(Control(id)); }
    void Select(int row) { ASSERT_TRUE(ClickListRow(Control(kProgramList), row)); }

    // Types the two PIDs (an empty text leaves a box empty) and presses the viewing button.
    void TypePids(const std::string& video, const std::string& audio) {
        // The video PID comes first and the audio PID second. Existing text is replaced, so a test
        // can type new PIDs for a second start on the same dialog.
        ASSERT_TRUE(ReplaceText(Control(kVideoBox), video));
        ASSERT_TRUE(ReplaceText(Control(kAudioBox), audio));
    }
    // Shows the same page again without closing the frame, so a viewing in progress goes on while
    // the page gets a new dialog.
    HRESULT Reshow() { return m_frame->ShowPage(0); }
    void PressViewing() { ASSERT_TRUE(ClickButton(Control(kViewingButton))); }

    // The PIDs an output pin of the demultiplexer maps, with their content; empty for a
    // pin that does not exist.
    std::map<ULONG, MEDIA_SAMPLE_CONTENT> Maps(const wchar_t* pinName) const {
        // A missing pin and a pin without PIDs give the same empty result. A test that has to tell
        // them apart looks at DemuxPinNames too.
        std::map<ULONG, MEDIA_SAMPLE_CONTENT> maps;
        IPin* pPin = nullptr;
        if (FAILED(m_pDemux->FindPin(pinName, &pPin)) || pPin == nullptr) return maps;
        auto* pMap = QueryAs<IMPEG2PIDMap>(pPin, IID_IMPEG2PIDMap);
        IEnumPIDMap* pEnum = nullptr;
        if (pMap != nullptr && SUCCEEDED(pMap->EnumPIDMap(&pEnum)) && pEnum != nullptr) {
            PID_MAP entry{};
            ULONG fetched = 0;
            // Next returns S_OK only if it delivered the one entry asked for, so the loop ends at
            // the first call that finds none.
            while (pEnum->Next(1, &entry, &fetched) == S_OK && fetched == 1)
                maps[entry.ulPID] = entry.MediaSampleContent;
            pEnum->Release();
        }
        if (pMap != nullptr) pMap->Release();
        pPin->Release();
        return maps;
    }

    std::vector<std::wstring> DemuxPinNames() const {
        std::vector<std::wstring> names;
        IEnumPins* pEnum = nullptr;
        if (FAILED(m_pDemux->EnumPins(&pEnum))) return names;
        IPin* pPin = nullptr;
        ULONG fetched = 0;
        while (pEnum->Next(1, &pPin, &fetched) == S_OK && fetched == 1) {
            PIN_INFO info{};
            pPin->QueryPinInfo(&info);
            // QueryPinInfo adds a reference to the pin's filter; without this release the
            // demultiplexer would outlive the graph.
            if (info.pFilter != nullptr) info.pFilter->Release();
            names.emplace_back(info.achName);
            pPin->Release();
        }
        pEnum->Release();
        return names;
    }

    // The media type a viewing pin is connected with.
    bool ConnectionType(const wchar_t* pinName, CMediaType& type) const {
        IPin* pPin = nullptr;
        if (FAILED(m_pDemux->FindPin(pinName, &pPin)) || pPin == nullptr) return false;
        AM_MEDIA_TYPE mt{};
        const bool ok = SUCCEEDED(pPin->ConnectionMediaType(&mt));
        if (ok) {
            // The assignment copies the format block, so the one that the pin allocated has to be
            // freed here.
            type = mt;
            FreeMediaType(mt);
        }
        pPin->Release();
        return ok;
    }

    OAFilterState State() const {
        // Stays -1, which is none of the three states, if GetState sets nothing. The infinite
        // timeout makes the call wait for a state change that is still under way, so tests compare
        // the final state.
        OAFilterState state = -1;
        m_pControl->GetState(static_cast<LONG>(INFINITE), &state);
        return state;
    }
    IMediaControl* MediaControl() const { return m_pControl; }
    IFilterGraph* Graph() const { return m_pGraph; }
    // The filter of this program (not of the module).
    CSectionFilter* Filter() const { return static_cast<CSectionFilter*>(m_test->Filter()); }

    // Runs the input once from its start to its end with the PIDs mapped as they are, and
    // leaves the graph stopped.
    void RunThrough() {
        // A press of Start Viewing may have left the graph running in the middle of the input.
        // Stopping it first makes the run below a whole one.
        m_pControl->Stop();
        // The loop below takes the old events out of the queue. An EC_COMPLETE left from an
        // earlier run would otherwise end the wait before the new run had delivered its data.
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        while (m_pEvents->GetEvent(&code, &p1, &p2, 0) == S_OK) m_pEvents->FreeEventParams(code, p1, p2);
        ASSERT_EQ(m_pControl->Run(), S_OK);
        // Waits at most 60 seconds, in steps of 250 ms, so a stream that does not end fails the
        // test instead of blocking it. An aborted run fails at once.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool complete = false;
        while (!complete && std::chrono::steady_clock::now() < deadline) {
            if (m_pEvents->GetEvent(&code, &p1, &p2, 250) != S_OK) continue;
            m_pEvents->FreeEventParams(code, p1, p2);
            ASSERT_NE(code, EC_ERRORABORT);
            complete = code == EC_COMPLETE;
        }
        // Stopped before the check, so that a run which timed out leaves the graph stopped too.
        m_pControl->Stop();
        ASSERT_TRUE(complete) << "the stream did not end";
    }

    Bytes File(const char* name) const { return ReadFileBytes(m_dir / name); }
    const fs::path& Dir() const { return m_dir; }
    bool FileExists(const char* name) const { return fs::exists(m_dir / name); }

private:
    // Declared first: the graphs outlive the frame.
    std::unique_ptr<CAnalyserGraph> m_analyser;
    std::unique_ptr<CTestGraph> m_test;
    IBaseFilter* m_pFilter = nullptr;  // without references: the graph's
    IBaseFilter* m_pDemux = nullptr;
    fs::path m_dir;
    // These three hold references, which the destructor releases, unlike the two filter pointers
    // above.
    IFilterGraph* m_pGraph = nullptr;
    IMediaControl* m_pControl = nullptr;
    IMediaEvent* m_pEvents = nullptr;
    CPageCreationRegistry m_registry;
    std::unique_ptr<CPropertyFrame> m_frame;
};

using Maps = std::map<ULONG, MEDIA_SAMPLE_CONTENT>;

const std::string kName02 = "ISO/IEC 13818-2 Video or ISO/IEC 11172-2 constrained parameter video stream";

// ---- tests --------------------------------------------------------------------------------

TEST(ProgramsViewing, StartStopAndStartAgainWithOtherPids) {
    const SGeneratedStream& stream = GeneratedStream();
    CViewingSession s;
    ASSERT_NO_FATAL_FAILURE(s.Open(stream.path, "start-stop"));
    EXPECT_EQ(s.Text(kTsidField), "1025  [0x0401]");
    EXPECT_EQ(s.Text(kVersionField), "1");
    ASSERT_EQ(s.ListRows(kProgramList),
              (Rows{{"0  [0x0000]", "0x0010"}, {"1  [0x0001]", "0x0100"}, {"2  [0x0002]", "0x0200"}}));
    // Row 1 is programme 1, below the network row. Its streams 257 and 258 are the numbers typed
    // next.
    s.Select(1);
    EXPECT_EQ(s.ListRows(kStreamList),
              (Rows{{"257  [0x0101]", "0x02", kName02}, {"258  [0x0102]", "0x04", "ISO/IEC 13818-3 Audio"}}));

    // First start: the two pins are made, rendered and mapped, and the graph runs.
    s.TypePids("257", "258");
    s.PressViewing();
    EXPECT_EQ(s.Text(kViewingButton), "Stop Viewing");
    EXPECT_EQ(s.Maps(L"MpegVideo"), (Maps{{0x0101, MEDIA_ELEMENTARY_STREAM}}));
    EXPECT_EQ(s.Maps(L"MpegAudio"), (Maps{{0x0102, MEDIA_ELEMENTARY_STREAM}}));
    EXPECT_EQ(s.State(), State_Running);
    EXPECT_TRUE(GetMessageBoxes().empty());
    // The press has already set the graph running, so part of the input may have gone by. A
    // complete run from the start makes the files comparable with the whole payloads.
    ASSERT_NO_FATAL_FAILURE(s.RunThrough());
    EXPECT_EQ(s.File("video.es"), stream.payloads.at(0x0101));
    EXPECT_EQ(s.File("audio.es"), stream.payloads.at(0x0102));

    // Switching away and back while viewing: the new dialog's button stops the viewing.
    ASSERT_EQ(s.Reshow(), S_OK);
    // The dialog is new, so its caption has to come from the viewing that is still in progress and
    // not from the template's text.
    EXPECT_EQ(s.Text(kViewingButton), "Stop Viewing");

    // Stop while the graph is stopped: both PIDs unmapped, the graph stays stopped.
    s.PressViewing();
    EXPECT_EQ(s.Text(kViewingButton), "Start Viewing");
    EXPECT_TRUE(s.Maps(L"MpegVideo").empty());
    EXPECT_TRUE(s.Maps(L"MpegAudio").empty());
    EXPECT_EQ(s.State(), State_Stopped);

    // Second start with other PIDs: the same pins, only the new PIDs mapped.
    s.TypePids("513", "515");
    s.PressViewing();
    EXPECT_EQ(s.Text(kViewingButton), "Stop Viewing");
    // One MpegVideo and one MpegAudio after two starts: the second start used the pins of the
    // first and did not add a pair.
    EXPECT_EQ(s.DemuxPinNames(), (std::vector<std::wstring>{L"Input", L"PSI", L"MpegVideo", L"MpegAudio"}));
    EXPECT_EQ(s.Maps(L"MpegVideo"), (Maps{{0x0201, MEDIA_ELEMENTARY_STREAM}}));
    // 515 is 0x0203, the AC-3 stream, so the audio pin made for an MPEG-2 stream now carries
    // another kind.
    EXPECT_EQ(s.Maps(L"MpegAudio"), (Maps{{0x0203, MEDIA_ELEMENTARY_STREAM}}));
    EXPECT_EQ(s.State(), State_Running);
    ASSERT_NO_FATAL_FAILURE(s.RunThrough());
    // The file holds the payload of the new PID alone, so nothing of the first viewing is left in
    // it.
    EXPECT_EQ(s.File("video.es"), stream.payloads.at(0x0201));
    EXPECT_EQ(s.File("audio.es"), stream.payloads.at(0x0203));

    // Stop while running: unmapped, and the graph runs on. Stop while paused: stopped.
    ASSERT_EQ(s.MediaControl()->Run(), S_OK);
    // What a stop does to the graph depends on its state: a running graph runs on, here with no
    // PIDs on the viewing pins, while a paused one ends up stopped, as the second press below
    // shows.
    s.PressViewing();
    EXPECT_TRUE(s.Maps(L"MpegVideo").empty());
    EXPECT_TRUE(s.Maps(L"MpegAudio").empty());
    EXPECT_EQ(s.State(), State_Running);
    s.PressViewing();  // the same PIDs again: mapped again on the same pins
    EXPECT_EQ(s.Text(kViewingButton), "Stop Viewing");
    EXPECT_EQ(s.Maps(L"MpegVideo"), (Maps{{0x0201, MEDIA_ELEMENTARY_STREAM}}));
    EXPECT_EQ(s.Maps(L"MpegAudio"), (Maps{{0x0203, MEDIA_ELEMENTARY_STREAM}}));
    ASSERT_EQ(s.MediaControl()->Pause(), S_OK);
    s.PressViewing();
    EXPECT_EQ(s.State(), State_Stopped);
    EXPECT_TRUE(s.Maps(L"MpegVideo").empty());
    EXPECT_EQ(s.Text(kViewingButton), "Start Viewing");
    EXPECT_TRUE(GetMessageBoxes().empty());
}

// The two PIDs as typed, in decimal, and the subtypes that the connected pins must then have.
struct SMediaTypeCase {
    const char* video;
    const char* audio;
    GUID videoSubtype;
    GUID audioSubtype;
};

TEST(ProgramsViewing, ViewingPinTypesFollowTheStreamTypesWithFixedFormatBlocks) {
    // The subtype follows the stream type in the PMT. Private data, type 0x06, is taken as AC-3.
    // PIDs 4660 and 4661 are in neither PMT; the start still succeeds, with MPEG-2 video and AC-3
    // as the types.
    const SMediaTypeCase cases[] = {
        {"257", "258", MEDIASUBTYPE_MPEG2_VIDEO, MEDIASUBTYPE_MPEG2_AUDIO},  // 0x02, 0x04
        {"513", "514", MEDIASUBTYPE_MPEG1Video, MEDIASUBTYPE_MPEG1Payload},  // 0x01, 0x03
        {"513", "515", MEDIASUBTYPE_MPEG1Video, MEDIASUBTYPE_DOLBY_AC3},     // 0x81
        {"257", "516", MEDIASUBTYPE_MPEG2_VIDEO, MEDIASUBTYPE_DOLBY_AC3},    // 0x06
        {"4660", "4661", MEDIASUBTYPE_MPEG2_VIDEO, MEDIASUBTYPE_DOLBY_AC3},  // in no PMT
    };
    const Bytes videoFormat = ExpectedVideoFormat();
    const Bytes audioFormat = ExpectedAudioFormat();
    // Checks the expected blocks themselves: 132 + 86 bytes for video and 18 + 22 for audio. A
    // slip in a field's width shows here and not as a difference in the page's block.
    ASSERT_EQ(videoFormat.size(), 218u);
    ASSERT_EQ(audioFormat.size(), 40u);
    int index = 0;
    for (const SMediaTypeCase& c : cases) {
        SCOPED_TRACE(std::string(c.video) + "/" + c.audio);
        // Each case needs a graph of its own, because a second start reuses the pins that the
        // first one made and connected. The index gives each session its own folder.
        CViewingSession s;
        ASSERT_NO_FATAL_FAILURE(s.Open(GeneratedStream().path, "types-" + std::to_string(index++)));
        s.TypePids(c.video, c.audio);
        s.PressViewing();
        // Fatal, because without a successful start there may be no viewing pins to ask for their
        // types.
        ASSERT_EQ(s.Text(kViewingButton), "Stop Viewing");

        CMediaType video;
        ASSERT_TRUE(s.ConnectionType(L"MpegVideo", video));
        EXPECT_EQ(video.majortype, MEDIATYPE_Video);
        EXPECT_EQ(video.subtype, c.videoSubtype);
        EXPECT_EQ(video.bFixedSizeSamples, TRUE);
        EXPECT_EQ(video.bTemporalCompression, FALSE);
        EXPECT_EQ(video.formattype, FORMAT_MPEG2Video);
        EXPECT_EQ(video.pUnk, nullptr);
        // The same block is expected in every case, MPEG-1 included: only the subtype varies with
        // the stream, not the size, bit rate or sequence header.
        EXPECT_EQ(Bytes(video.pbFormat, video.pbFormat + video.cbFormat), videoFormat);

        CMediaType audio;
        ASSERT_TRUE(s.ConnectionType(L"MpegAudio", audio));
        EXPECT_EQ(audio.majortype, MEDIATYPE_Audio);
        EXPECT_EQ(audio.subtype, c.audioSubtype);
        EXPECT_EQ(audio.bFixedSizeSamples, TRUE);
        EXPECT_EQ(audio.bTemporalCompression, FALSE);
        EXPECT_EQ(audio.formattype, FORMAT_WaveFormatEx);
        EXPECT_EQ(audio.pUnk, nullptr);
        // Likewise the same for AC-3 as for MPEG audio.
        EXPECT_EQ(Bytes(audio.pbFormat, audio.pbFormat + audio.cbFormat), audioFormat);
    }
}

TEST(ProgramsViewing, AFailedMappingLeavesNothingMappedAndTheNextStartMapsOnlyItsPids) {
    CViewingSession s;
    ASSERT_NO_FATAL_FAILURE(s.Open(GeneratedStream().path, "failed-map"));
    // 16 is the NIT PID, which the section pin takes as sections: the audio mapping fails.
    s.TypePids("257", "16");
    s.PressViewing();
    EXPECT_EQ(s.Text(kViewingButton), "Start Viewing");
    // PID 257 could be mapped by itself. The empty video pin shows that a start which fails on one
    // PID does not keep the other.
    EXPECT_TRUE(s.Maps(L"MpegVideo").empty());
    EXPECT_TRUE(s.Maps(L"MpegAudio").empty());
    // A failed mapping shows no message; only the caption, still "Start Viewing", tells that the
    // start did not go ahead.
    EXPECT_TRUE(GetMessageBoxes().empty());

    s.TypePids("513", "514");
    s.PressViewing();
    EXPECT_EQ(s.Text(kViewingButton), "Stop Viewing");
    // Only 0x0201 is expected: PID 0x0101 from the failed start must not turn up beside it.
    EXPECT_EQ(s.Maps(L"MpegVideo"), (Maps{{0x0201, MEDIA_ELEMENTARY_STREAM}}));
    EXPECT_EQ(s.Maps(L"MpegAudio"), (Maps{{0x0202, MEDIA_ELEMENTARY_STREAM}}));
    ASSERT_NO_FATAL_FAILURE(s.RunThrough());
    EXPECT_EQ(s.File("video.es"), GeneratedStream().payloads.at(0x0201));
    EXPECT_EQ(s.File("audio.es"), GeneratedStream().payloads.at(0x0202));
}

// A Start Viewing whose pins cannot be rendered (here: the render folder is gone) takes the
// pins away, puts the graph back in the state it was in and says why; the next start, once
// the pins can be rendered, views.
TEST(ProgramsViewing, ARenderThatFailsPutsTheGraphBackAndSaysWhy) {
    CViewingSession s;
    ASSERT_NO_FATAL_FAILURE(s.Open(GeneratedStream().path, "failed-render"));
    // The subfolder "gone" is not created, so the renderers cannot make their files in it.
    ASSERT_EQ(SetGraphRenderDirectory(s.Graph(), (s.Dir() / "gone").string()), S_OK);
    // The same failure from each of the three states, since the graph has to return to the one it
    // was in and not simply to stopped.
    for (const OAFilterState state : {State_Running, State_Paused, State_Stopped}) {
        SCOPED_TRACE(state);
        ASSERT_EQ(state == State_Running ? s.MediaControl()->Run()
                  : state == State_Paused ? s.MediaControl()->Pause()
                                          : s.MediaControl()->Stop(),
                  S_OK);
        ClearMessageBoxes();
        s.TypePids("257", "258");
        s.PressViewing();
        EXPECT_EQ(s.Text(kViewingButton), "Start Viewing");
        EXPECT_EQ(s.State(), state);
        const auto boxes = GetMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        // Finding the text at position 0 means that the message starts with it; whatever follows
        // is left open. 257 is the video PID typed above.
        EXPECT_EQ(boxes[0].text.rfind("The video stream (PID 257) cannot be rendered (error 0x80040218)", 0), 0u)
            << boxes[0].text;
        EXPECT_EQ(boxes[0].caption, "Program/Source/Service Property Page");
        const std::vector<std::wstring> pins = s.DemuxPinNames();
        // Both pins have to be gone, although the message speaks of the video stream only. A pin
        // left behind would be in the way of the next start.
        EXPECT_EQ(std::count(pins.begin(), pins.end(), L"MpegVideo"), 0);
        EXPECT_EQ(std::count(pins.begin(), pins.end(), L"MpegAudio"), 0);
    }

    ASSERT_EQ(SetGraphRenderDirectory(s.Graph(), s.Dir().string()), S_OK);
    ClearMessageBoxes();
    // The boxes still hold 257 and 258 from the last round, so pressing again is enough once the
    // folder exists.
    s.PressViewing();
    EXPECT_EQ(s.Text(kViewingButton), "Stop Viewing");
    EXPECT_TRUE(GetMessageBoxes().empty());
    ASSERT_NO_FATAL_FAILURE(s.RunThrough());
    EXPECT_EQ(s.File("video.es"), GeneratedStream().payloads.at(0x0101));
}

TEST(ProgramsViewing, RefreshRedrawsFromTheStoreAndEmptiesTheStreamList) {
    CViewingSession s;
    ASSERT_NO_FATAL_FAILURE(s.Open(GeneratedStream().path, "refresh"));
    s.Select(1);
    ASSERT_EQ(s.ListRows(kStreamList).size(), 2u);
    // A new PAT version arrives while the page is shown: nothing changes until Refresh.
    const Bytes pat = Pat(2, {{1, 0x0100}, {2, 0x0200}, {3, 0x0300}});
    // The section goes straight to the filter's input pin. The graph has been stopped since Open,
    // so no stream data arrives at the same time. Version 2 differs from the stored 1, which marks
    // the table as new.
    ASSERT_EQ(s.Filter()->GetInputPin()->ProcessSection(pat.data(), static_cast<LONG>(pat.size())), S_OK);
    EXPECT_EQ(s.ListRows(kProgramList).size(), 3u);
    EXPECT_EQ(s.Text(kVersionField), "1");
    ASSERT_TRUE(ClickButton(s.Control(kRefreshButton)));
    EXPECT_EQ(s.Text(kVersionField), "2");
    EXPECT_EQ(s.ListRows(kProgramList).size(), 4u);
    // Row 3 is the added programme, after the network row and programmes 1 and 2.
    EXPECT_EQ(s.ListRows(kProgramList)[3], (std::vector<std::string>{"3  [0x0003]", "0x0300"}));
    // Programme 1 was selected before. The redraw must not leave its streams standing beside a
    // list in which nothing is selected.
    EXPECT_TRUE(s.ListRows(kStreamList).empty());
}

TEST(ProgramsViewing, ARealCaptureThroughTheFrame) {
    REQUIRE_TEST_DATA("ts/dvb-cat-nit-sdt-tdt-tot.ts");
    const std::string input = TestDataPath("ts/dvb-cat-nit-sdt-tdt-tot.ts").string();
    CViewingSession s;
    // Runs through the commands' graph with the module's filter, so this test reads the page and
    // the pins but must not call Filter.
    ASSERT_NO_FATAL_FAILURE(s.Open(input, "capture", true));
    EXPECT_EQ(s.Text(kTsidField), "1  [0x0001]");
    EXPECT_EQ(s.Text(kVersionField), "20");
    EXPECT_EQ(s.ListRows(kProgramList),
              (Rows{{"0  [0x0000]", "0x0010"}, {"1  [0x0001]", "0x0020"}, {"2  [0x0002]", "0x0040"}}));
    s.Select(1);
    // One stream on 0x0021, which is 33, and 34 for the other programme: the PIDs typed further
    // down.
    EXPECT_EQ(s.ListRows(kStreamList), (Rows{{"33  [0x0021]", "0x02", kName02}}));
    s.Select(2);
    EXPECT_EQ(s.ListRows(kStreamList), (Rows{{"34  [0x0022]", "0x02", kName02}}));
    s.Select(0);
    EXPECT_TRUE(s.ListRows(kStreamList).empty());

    // The three messages.
    const std::pair<std::pair<const char*, const char*>, const char*> messages[] = {
        {{"33", ""}, "Select audio PID from Elementary Stream List and type it in the audio PID edit box"},
        {{"", "34"}, "Select video PID from Elementary Stream List and type it in the video PID edit box"},
        {{"0", "34"}, "PIDs of the selected program are not valid!"},
    };
    // Each pair is video first, then audio, as TypePids takes them. The empty text also clears
    // what the round before had typed.
    for (const auto& [pids, text] : messages) {
        ClearMessageBoxes();
        s.TypePids(pids.first, pids.second);
        s.PressViewing();
        const auto boxes = GetMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, text);
        EXPECT_EQ(boxes[0].caption, "Program/Source/Service Property Page");
        EXPECT_EQ(s.Text(kViewingButton), "Start Viewing");
        EXPECT_TRUE(s.Maps(L"MpegVideo").empty());
    }

    // The capture's two video PIDs carry only their PMT entries, no packets: a viewing
    // maps them and delivers nothing.
    ClearMessageBoxes();
    // 34 is a video PID typed into the audio box. The start maps it all the same, so the page does
    // not insist on an audio stream there.
    s.TypePids("33", "34");
    s.PressViewing();
    EXPECT_EQ(s.Maps(L"MpegVideo"), (Maps{{0x0021, MEDIA_ELEMENTARY_STREAM}}));
    EXPECT_EQ(s.Maps(L"MpegAudio"), (Maps{{0x0022, MEDIA_ELEMENTARY_STREAM}}));
    ASSERT_NO_FATAL_FAILURE(s.RunThrough());
    // Tells an empty file from a missing one: the renderer has made the file although no data
    // came.
    EXPECT_TRUE(s.FileExists("video.es"));
    EXPECT_TRUE(s.File("video.es").empty());
    EXPECT_TRUE(s.File("audio.es").empty());
    // While viewing, the button stops, so a change of PIDs takes two presses: one to stop and,
    // after typing, one to start.
    s.PressViewing();
    s.TypePids("34", "33");
    s.PressViewing();
    // Each PID has moved to the other pin, and each pin has one PID only, so the stop in between
    // has released the old mappings.
    EXPECT_EQ(s.Maps(L"MpegVideo"), (Maps{{0x0022, MEDIA_ELEMENTARY_STREAM}}));
    EXPECT_EQ(s.Maps(L"MpegAudio"), (Maps{{0x0021, MEDIA_ELEMENTARY_STREAM}}));
    EXPECT_TRUE(GetMessageBoxes().empty());
}

}  // namespace

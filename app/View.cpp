/*
 * Runs the analyser graph and shows the filter's property pages as text screens, driven by keys
 * and the mouse. CViewer::Open builds the graph, the outputs and the page frame, Start sets the
 * stream going, and Close takes it all down. In between, RunView repeats one cycle on its own
 * thread: Poll collects graph events and rereads the page, Render draws it with the status lines,
 * and one input goes to HandleKey or HandleMouse. The streaming thread fills the store meanwhile,
 * so walks over its lists here hold a CStoreReadGuard. A mark of the store's counters tells
 * whether the page in front is out of date.
 */
#include "app/View.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>

#include "app/AnalyserGraph.h"
#include "app/Terminal.h"
#include "app/ViewDrawing.h"
#include "app/ViewFollow.h"
#include "app/ViewInput.h"
#include "app/ViewLayout.h"
#include "app/ViewPlayers.h"
#include "atsc/SttSection.h"
#include "dvb/DvbTime.h"
#include "dvb/TdtSection.h"
#include "dvb/TotSection.h"
#include "sections/CalendarTime.h"
#include "include/kestrival/StoreInspection.h"
#include "include/kestrival/StoreReadGuard.h"
#include "include/kestrival/TableInfo.h"
#include "platform/runtime/Dialog.h"
#include "platform/runtime/FileSource.h"
#include "platform/runtime/FilterGraph.h"
#include "platform/runtime/LiveSource.h"
#include "platform/runtime/PropertyFrame.h"

namespace {

// Setting the pointer to null lets Close run again without releasing an interface twice.
template <class T>
void ReleaseAndClear(T*& p) {
    if (p != nullptr) p->Release();
    p = nullptr;
}

// A page is read again at most this often while the store changes.
constexpr std::chrono::seconds kFollowInterval{1};

// Returns an empty text when the time can't be converted, as UtcText does.
std::string LocalClockText(time_t t) {
    struct tm parts {};
    if (localtime_r(&t, &parts) == nullptr) return std::string();
    char text[16];
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

std::string UtcText(int64_t seconds) {
    const auto t = static_cast<time_t>(seconds);
    struct tm parts {};
    if (!ToUtcCalendarTime(t, &parts)) return std::string();
    char text[64];
    std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d UTC", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

// The newest time a TDT, TOT or STT of the store carries, as UTC seconds, or INT64_MIN.
int64_t NewestStreamTime(IPsiTableInfo* pTables) {
    // Held until the function returns, because the lists and the sections in them are walked in
    // place while the streaming thread may be storing more.
    CStoreReadGuard guard(pTables);
    int64_t newest = INT64_MIN;
    // The table id selects the list and also the class that its sections are cast to below. A
    // further id needs a branch of its own, or it would be read as an STT.
    for (WORD tableId : {0x70, 0x73, 0xCD}) {
        void* pList = nullptr;
        if (FAILED(pTables->GetTable(tableId, &pList)) || pList == nullptr) continue;
        for (const CSection* section : *static_cast<const CSectionVector*>(pList)) {
            int64_t seconds = INT64_MIN;
            if (tableId == 0x70) {
                auto* tdt = static_cast<const CTdtSection*>(section);
                seconds = MjdUtcSeconds(tdt->GetUtcTimeMjd(), tdt->GetUtcTimeBcd());
            } else if (tableId == 0x73) {
                auto* tot = static_cast<const CTotSection*>(section);
                seconds = MjdUtcSeconds(tot->GetUtcTimeMjd(), tot->GetUtcTimeBcd());
            } else {
                auto* stt = static_cast<const CSttSection*>(section);
                seconds = stt->GetUtcSeconds();
            }
            newest = std::max(newest, seconds);
        }
    }
    return newest;
}

}  // namespace

// ---- the viewer ----------------------------------------------------------------------------

struct CViewer::SImpl {
    CAnalyserGraph graph;
    CComPageCreator pages;
    // FindGraph fills these pointers and Close releases them. Opening fails without pGraph,
    // pControl or pEvents; the others may stay null, so each use has to check.
    IFilterGraph* pGraph = nullptr;
    IMediaControl* pControl = nullptr;
    IMediaEvent* pEvents = nullptr;
    IFileSourceInfo* pSourceInfo = nullptr;
    IFileSourcePacing* pPacing = nullptr;
    ILiveSource* pLive = nullptr;
    IStoreInspection* pStore = nullptr;
    IPsiTableInfo* pTables = nullptr;
    CViewOutputs outputs;

    // True from the end of a successful Open until Close. Following the store and showing the
    // page's read time depend on it.
    bool open = false;
    bool ended = false;
    std::string error;

    // Handed to the viewer functions for drawing, keys and the mouse; its pageReads counter shows
    // afterwards whether one of them read a page.
    viewer::SFrameState view;

    // What the store held when the page in front was read: the sections it stored so far (new
    // ones and new versions) and the length of its lists (which only a clear shortens).
    struct SStoreMark {
        uint64_t stored = 0;
        uint64_t listed = 0;
        bool operator==(const SStoreMark&) const = default;
    };
    SStoreMark readMark;
    // The steady clock measures the interval, unmoved by changes of the system time; readTime
    // below is the wall clock time for the status line.
    std::chrono::steady_clock::time_point readAt;
    time_t readTime = 0;

    SStoreMark StoreMark() const;
    // The page in front was read from the store as it stood at `mark`.
    void PageRead(const SStoreMark& mark);
    // Takes a page read by a key or a click, with the store's mark from before it.
    void TakePageRead(uint64_t readsBefore, const SStoreMark& mark);
    // Reads the page in front again when the store changed since and the interval passed.
    void Follow(CPropertyFrame& frame);

    // The graph's interfaces that the viewer runs and watches it through.
    bool FindGraph(const std::string& input, std::string& error);
    void SetPacing(const SViewOptions& options);
    // The frame on the filter, its pages made through COM as the filter names them.
    bool OpenFrame(std::unique_ptr<CPropertyFrame>& frame, std::string& error);
};

bool CViewer::SImpl::FindGraph(const std::string& input, std::string& error) {
    FILTER_INFO info{};
    // QueryFilterInfo adds a reference to the graph it returns. That reference passes to pGraph
    // and is given up in Close.
    if (FAILED(graph.Filter()->QueryFilterInfo(&info)) || info.pGraph == nullptr) {
        error = input + ": the filter is not in a graph";
        return false;
    }
    pGraph = info.pGraph;
    pControl = QueryAs<IMediaControl>(pGraph, IID_IMediaControl);
    pEvents = QueryAs<IMediaEvent>(pGraph, IID_IMediaEvent);
    IBaseFilter* pSource = nullptr;
    // A source that isn't found, or that lacks one of these interfaces, isn't an error: the status
    // then simply lacks its figures, and pacing is left alone.
    if (SUCCEEDED(pGraph->FindFilterByName(L"File Source", &pSource)) && pSource != nullptr) {
        pSourceInfo = QueryAs<IFileSourceInfo>(pSource, IID_IFileSourceInfo);
        pPacing = QueryAs<IFileSourcePacing>(pSource, IID_IFileSourcePacing);
        pLive = QueryAs<ILiveSource>(pSource, IID_ILiveSource);
        pSource->Release();
    }
    pStore = QueryAs<IStoreInspection>(graph.Filter(), IID_IStoreInspection);
    pTables = QueryAs<IPsiTableInfo>(graph.Filter(), IID_IPsiTableInfo);
    if (pControl == nullptr || pEvents == nullptr) {
        error = input + ": the graph cannot be run";
        return false;
    }
    return true;
}

void CViewer::SImpl::SetPacing(const SViewOptions& options) {
    if (pPacing == nullptr) return;
    SFileSourcePacing pacing;
    // The fast option wins over a given rate: with both set, byPcr is false and bitRate is 0.
    // Looping applies either way.
    pacing.byPcr = !options.fast;
    pacing.bitRate = options.fast ? 0 : options.rate;
    pacing.loop = options.loop;
    pPacing->SetPacing(&pacing);
}

bool CViewer::SImpl::OpenFrame(std::unique_ptr<CPropertyFrame>& frame, std::string& error) {
    // The caller's pointer is set before anything can fail, so after an error the frame is still
    // there for Close to close.
    frame = std::make_unique<CPropertyFrame>(&pages);
    const HRESULT hr = frame->Open(graph.Filter(), "Kestrival PSIP/SI Filter Properties");
    if (FAILED(hr)) {
        char text[64];
        std::snprintf(text, sizeof text, "the filter's pages cannot be opened: 0x%.8X", static_cast<unsigned>(hr));
        error = text;
        return false;
    }
    if (const std::string noPages = NoPagesError(*frame, &pages); !noPages.empty()) {
        error = noPages;
        return false;
    }
    return true;
}

// Without a store the mark stays zero on each call, so it equals the last one and Follow doesn't
// read again. Two counters are needed: a new version that replaces a section raises stored while
// listed can stay at 12, and a clear shows in listed.
CViewer::SImpl::SStoreMark CViewer::SImpl::StoreMark() const {
    SStoreMark mark;
    if (pStore == nullptr) return mark;
    // Both under the guard: a section is counted and listed under the lock the guard holds.
    CStoreReadGuard guard(pStore);
    SIntakeStatistics intake{};
    if (SUCCEEDED(pStore->GetIntakeStatistics(&intake))) mark.stored = intake.stored;
    for (DWORD list = 0; list < kTableListCount; ++list) {
        void* pList = nullptr;
        if (SUCCEEDED(pStore->GetStoreList(list, &pList)) && pList != nullptr)
            mark.listed += static_cast<const CSectionVector*>(pList)->size();
    }
    return mark;
}

void CViewer::SImpl::PageRead(const SStoreMark& mark) {
    readMark = mark;
    readAt = std::chrono::steady_clock::now();
    readTime = time(nullptr);
}

// The mark has to come from before the read. A section stored while the page was being read then
// makes the next mark differ, and Follow reads again; a mark taken afterwards would hide it.
void CViewer::SImpl::TakePageRead(uint64_t readsBefore, const SStoreMark& mark) {
    if (view.pageReads != readsBefore) PageRead(mark);
}

void CViewer::SImpl::Follow(CPropertyFrame& frame) {
    // Tested first because it is cheap, whereas StoreMark takes the guard and asks for each list.
    // If the page can't be read again now, readAt stays as it was, so the next Poll tries again.
    if (std::chrono::steady_clock::now() - readAt < kFollowInterval) return;
    const SStoreMark mark = StoreMark();
    if (mark == readMark || !viewer::CanReadPageAgain(frame, view)) return;
    viewer::ReadPageAgain(frame, view);
    PageRead(mark);
}

CViewer::CViewer() : m_impl(std::make_unique<SImpl>()) {}

// Covers a viewer whose Open or Start failed halfway; m_impl still exists while this body runs.
CViewer::~CViewer() { Close(); }

// On failure what was opened so far stays in place until Close. The graph is not running yet when
// this returns; that is left to Start.
bool CViewer::Open(const std::string& input, const SViewOptions& options, std::string& error) {
    SImpl& s = *m_impl;
    m_options = options;
    // The zone is read once here, before the graph's threads start. The decoders convert times
    // on the streaming thread while the status line and the pages format them on this one; the
    // C runtime guards its zone with a lock of its own that ThreadSanitizer cannot see, and a
    // first reading on this thread would show as a race with the streaming thread's readings.
    tzset();
    // FindGraph asks the graph's filter for its interfaces, so it may run only once the graph is
    // open.
    if (!s.graph.Open(input, error) || !s.FindGraph(input, error)) return false;
    s.SetPacing(options);
    // Where a viewing goes: files in the view folder, or FIFOs that feed the players.
    if (!s.outputs.Open(options, error)) return false;
    // Needs the outputs open, since they supply the directory.
    SetGraphRenderDirectory(s.pGraph, s.outputs.Directory());
    // Taken before OpenFrame, which reads the first page, so that a change during that read isn't
    // missed.
    const SImpl::SStoreMark mark = s.StoreMark();
    if (!s.OpenFrame(m_frame, error)) return false;
    s.PageRead(mark);
    s.open = true;
    s.view.seenBoxes = GetMessageBoxes().size();
    s.view.focus = nullptr;
    // The focus goes to the first control in the page's focus order and stays null on a page that
    // has none.
    const std::vector<HWND> order = viewer::FocusOrder(m_frame->ActivePageDialog());
    if (!order.empty()) s.view.focus = order.front();
    return true;
}

// Kept apart from Open so that RunView can take the terminal in between: no stream runs if there
// is no terminal to show it on. Before a successful Open pControl is null and this fails with a
// message.
bool CViewer::Start(std::string& error) {
    SImpl& s = *m_impl;
    if (s.pControl == nullptr || FAILED(s.pControl->Run())) {
        error = s.graph.Input() + ": the graph does not run";
        return false;
    }
    return true;
}

// RunView calls this and the destructor calls it again, so each step must bear a repeat and a
// viewer that was only partly opened. The graph is stopped before the frame and the outputs are
// closed, and the interfaces are released last, as the steps above still use pControl.
void CViewer::Close() {
    SImpl& s = *m_impl;
    s.outputs.Drain();
    if (s.pControl != nullptr) s.pControl->Stop();
    if (m_frame != nullptr) {
        m_frame->Close();
        m_frame.reset();
    }
    s.open = false;
    s.outputs.Close();
    ReleaseAndClear(s.pTables);
    ReleaseAndClear(s.pStore);
    ReleaseAndClear(s.pPacing);
    ReleaseAndClear(s.pLive);
    ReleaseAndClear(s.pSourceInfo);
    ReleaseAndClear(s.pEvents);
    ReleaseAndClear(s.pControl);
    ReleaseAndClear(s.pGraph);
}

// Like the key and mouse handlers, notes the store's mark and the read counter before the action;
// TakePageRead then renews the read time only if the counter moved. Returns false without a frame.
bool CViewer::ShowPage(size_t index) {
    if (m_frame == nullptr) return false;
    const SImpl::SStoreMark mark = m_impl->StoreMark();
    const uint64_t reads = m_impl->view.pageReads;
    const bool shown = viewer::ShowPage(*m_frame, m_impl->view, index);
    m_impl->TakePageRead(reads, mark);
    return shown;
}

HWND CViewer::Focus() const { return m_frame != nullptr ? m_impl->view.Focus(m_frame->ActivePageDialog()) : nullptr; }

bool CViewer::SetFocus(HWND hwnd) {
    return m_frame != nullptr && m_impl->view.SetFocus(m_frame->ActivePageDialog(), hwnd);
}

std::string CViewer::ShownMessage() const {
    return m_impl->view.messages.empty() ? std::string() : m_impl->view.messages.front();
}

// Returns false when the key ends the viewer, which stops the loop in RunView. Unlike the mouse
// handler it passes the key on even without a frame, as a null pointer.
bool CViewer::HandleKey(int key) {
    const SImpl::SStoreMark mark = m_impl->StoreMark();
    const uint64_t reads = m_impl->view.pageReads;
    const bool running = viewer::HandleKey(m_frame.get(), m_impl->view, key);
    m_impl->TakePageRead(reads, mark);
    return running;
}

void CViewer::HandleMouse(int row, int col, EMouseAction action) {
    if (m_frame == nullptr) return;
    const SImpl::SStoreMark mark = m_impl->StoreMark();
    const uint64_t reads = m_impl->view.pageReads;
    viewer::HandleMouse(*m_frame, m_impl->view, row, col, action);
    m_impl->TakePageRead(reads, mark);
}

// To be called regularly from the thread that draws. It doesn't wait for graph events, so it fits
// between two pictures.
void CViewer::Poll() {
    SImpl& s = *m_impl;
    if (s.pEvents != nullptr) {
        LONG code = 0;
        LONG_PTR param1 = 0, param2 = 0;
        // The timeout of 0 returns at once when the queue is empty, and the loop takes all events
        // waiting, not one for each picture.
        while (s.pEvents->GetEvent(&code, &param1, &param2, 0) == S_OK) {
            // Has to follow each GetEvent to free what the parameters may hold. Only the code is
            // used after this.
            s.pEvents->FreeEventParams(code, param1, param2);
            if (code == EC_COMPLETE) s.ended = true;
            if (code == EC_ERRORABORT || code == EC_USERABORT) {
                char text[1024] = "";
                // The source's own message is preferred; the general text stands in when there is
                // no such interface or it leaves the buffer empty. Setting ended doesn't stop
                // RunView's loop, so the pages can still be looked through after the stream is
                // over.
                if (s.pSourceInfo != nullptr) s.pSourceInfo->GetErrorText(text, sizeof text);
                s.error = text[0] != '\0' ? std::string(text) : "the stream ended in an error";
                s.ended = true;
            }
        }
    }
    s.view.CollectMessages();
    if (m_options.follow && m_frame != nullptr && s.open) s.Follow(*m_frame);
}

// Gathers the figures afresh on each call, and so for each picture. Where an interface is missing
// or a query fails, the fields keep their defaults.
SViewStatus CViewer::Status() const {
    const SImpl& s = *m_impl;
    SViewStatus status;
    if (s.pSourceInfo != nullptr) s.pSourceInfo->GetProgress(&status.bytesRead, &status.bytesTotal);
    if (s.pPacing != nullptr) s.pPacing->GetLoopCount(&status.loops);
    SLiveSourceStatistics live{};
    // Only a source that delivers live statistics marks the status as live; a file source leaves
    // these fields alone.
    if (s.pLive != nullptr && SUCCEEDED(s.pLive->GetLiveStatistics(&live))) {
        status.live = true;
        status.datagrams = live.datagrams;
        status.losses = live.rtpLosses + live.packetsDropped;
        status.bitRate = live.bitRate;
    }
    status.packetSize = s.graph.DemuxStatistics().packetSize;
    if (s.pStore != nullptr) {
        SIntakeStatistics intake{};
        s.pStore->GetIntakeStatistics(&intake);
        // Adds up the five outcomes a section can have at intake: 40 stored, 900 repeats, 5
        // consumed, 1 dropped and 2 refused make 948 received.
        status.sectionsReceived = intake.stored + intake.repeats + intake.consumed + intake.dropped + intake.refused;
        status.sectionsStored = intake.stored;
        status.sectionsRefused = intake.refused;
    }
    if (s.pTables != nullptr) {
        const int64_t newest = NewestStreamTime(s.pTables);
        // INT64_MIN means that no time section was found, and the stream time then stays empty.
        if (newest != INT64_MIN) status.streamTime = UtcText(newest);
    }
    if (s.open) status.pageRead = LocalClockText(s.readTime);
    status.ended = s.ended;
    status.error = s.error;
    return status;
}

SScreen CViewer::Render(int width, int height) {
    SImpl& s = *m_impl;
    SScreen screen(width, height);
    // Cleared before the early return, so that a picture with nothing in it leaves no hits of the
    // one before.
    s.view.hits.clear();
    if (m_frame == nullptr || width <= 0 || height <= 0) return screen;
    viewer::DrawFrame(screen, *m_frame, s.view);
    viewer::DrawStatusLines(screen, Status());
    return screen;
}

// ---- the program --------------------------------------------------------------------------

namespace {

// A signal handler may write only a few kinds of object, and this type is one of them; volatile
// makes the loop read it anew on each pass.
volatile sig_atomic_t g_quitSignal = 0;

void OnQuitSignal(int signal) { g_quitSignal = signal; }

}  // namespace

// Returns 1 only when the viewer, the terminal or the graph could not be started. An error in the
// running stream goes to the status lines and leaves the result at 0.
int RunView(const std::string& input, const SViewOptions& options, FILE* err) {
    // The signals that end the viewer only ask the loop to stop, so that the graph stops and
    // the terminal is restored; a player that goes away makes no SIGPIPE.
    struct sigaction quit {};
    quit.sa_handler = OnQuitSignal;
    sigemptyset(&quit.sa_mask);
    struct sigaction oldInt {}, oldTerm {}, oldPipe {};
    sigaction(SIGINT, &quit, &oldInt);
    sigaction(SIGTERM, &quit, &oldTerm);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &oldPipe);
    g_quitSignal = 0;

    int status = 0;
    {
        // The inner block destroys the viewer and the terminal before the old signal actions
        // return, so a signal during the clean-up still only sets the flag.
        CViewer viewer;
        std::string error;
        CTerminal terminal;
        // The order matters: the graph must open before it can run, and the terminal is taken
        // between the two. The first step that fails supplies the message.
        if (!viewer.Open(input, options, error) || !terminal.Begin(error) || !viewer.Start(error)) {
            // Leaves the full screen before the message is printed, which would otherwise be lost
            // with it. Does nothing if Begin wasn't reached or failed.
            terminal.End();
            std::fprintf(err, "kestrival: %s\n", error.c_str());
            status = 1;
        } else {
            for (bool running = true; running && g_quitSignal == 0;) {
                viewer.Poll();
                int width = 0, height = 0;
                // Asked anew for each picture, so a resized terminal gets a fitting one on the
                // next pass.
                terminal.Size(width, height);
                terminal.Draw(viewer.Render(width, height));
                // Bounds the wait to a quarter of a second, so that without any input the loop
                // still polls the graph, redraws and checks for a signal about four times a
                // second. A kNone result matches neither test below.
                const STerminalInput event = terminal.Read(250);
                if (event.kind == STerminalInput::kKey) running = viewer.HandleKey(event.key);
                if (event.kind == STerminalInput::kMouse) viewer.HandleMouse(event.row, event.col, event.action);
            }
            viewer.Close();
            terminal.End();
        }
    }
    // Puts back the caller's actions whether the viewer ran or failed to start.
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGPIPE, &oldPipe, nullptr);
    return status;
}

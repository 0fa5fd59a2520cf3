/*
 * Keeps a set of uniquely named filters, connects their pins, moves them together between stopped,
 * paused and running, and queues their events for the host. Building goes through AddFilter and
 * ConnectDirect, or through Render, which creates and adds the renderer itself; Run, Pause and
 * Stop end in ChangeState, which follows the connections to order the filters. Filters report
 * through Notify, which folds the renderers' EC_COMPLETE into one event, and the host reads events
 * with GetEvent. m_stateLock serialises building and state changes; the filter list and the event
 * queue have mutexes of their own, so a streaming thread can call in while ChangeState holds
 * m_stateLock. Where both kinds are needed, m_stateLock is taken first.
 */
#include "platform/runtime/FilterGraph.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/CritSec.h"
#include "platform/base/MediaErrors.h"
#include "platform/base/SnapshotEnum.h"
#include "platform/base/Unknown.h"
#include "platform/runtime/EsFileRenderer.h"

namespace {

// Releases a list of referenced filters when it goes out of scope.
class CFilterList {
public:
    CFilterList() = default;
    // Not copyable: a copy would release the same references a second time.
    CFilterList(const CFilterList&) = delete;
    CFilterList& operator=(const CFilterList&) = delete;
    ~CFilterList() {
        for (IBaseFilter* pFilter : m_filters) pFilter->Release();
    }
    void Add(IBaseFilter* pFilter) {
        pFilter->AddRef();
        m_filters.push_back(pFilter);
    }
    const std::vector<IBaseFilter*>& Get() const { return m_filters; }

private:
    std::vector<IBaseFilter*> m_filters;
};

// Calls fn for each pin of the filter, each pin held for the call.
void ForEachPin(IBaseFilter* pFilter, const std::function<void(IPin*)>& fn) {
    // A filter whose pins cannot be enumerated is treated as having none. The pin is released
    // after fn returns, so fn must take a reference of its own to keep it.
    IEnumPins* pEnum = nullptr;
    if (FAILED(pFilter->EnumPins(&pEnum)) || pEnum == nullptr) return;
    IPin* pPin = nullptr;
    ULONG fetched = 0;
    while (pEnum->Next(1, &pPin, &fetched) == S_OK && fetched == 1) {
        fn(pPin);
        pPin->Release();
    }
    pEnum->Release();
}

PIN_DIRECTION DirectionOf(IPin* pPin) {
    // If the query fails and leaves dir alone, the pin counts as an input: Render refuses it and
    // DownstreamFirst does not follow it.
    PIN_DIRECTION dir = PINDIR_INPUT;
    pPin->QueryDirection(&dir);
    return dir;
}

// The filter that owns a pin, with a reference; null when it cannot be told.
IBaseFilter* OwnerOf(IPin* pPin) {
    PIN_INFO info{};
    if (FAILED(pPin->QueryPinInfo(&info))) return nullptr;
    // QueryPinInfo has already referenced the filter; that reference passes to the caller, who
    // must release it.
    return info.pFilter;
}

// Lock order: m_stateLock, then either m_filtersMutex or m_eventMutex, and those two are not held
// together. m_stateLock has to be recursive, because Render holds it while it calls AddFilter,
// which takes it again.
class CFilterGraph final : public CUnknown,
                           public IGraphBuilder,
                           public IMediaControl,
                           public IMediaEventSink,
                           public IMediaEvent {
public:
    CFilterGraph() : CUnknown("filter graph", nullptr) {}
    ~CFilterGraph() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFilterGraph
    STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override;
    STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override;
    STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    STDMETHODIMP ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Reconnect(IPin* ppin) override;
    STDMETHODIMP Disconnect(IPin* ppin) override;
    STDMETHODIMP SetDefaultSyncSource() override;

    // IGraphBuilder
    STDMETHODIMP Connect(IPin* ppinOut, IPin* ppinIn) override;
    STDMETHODIMP Render(IPin* ppinOut) override;
    STDMETHODIMP RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
    STDMETHODIMP AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) override;
    STDMETHODIMP SetLogFile(DWORD_PTR hFile) override;
    STDMETHODIMP Abort() override;
    STDMETHODIMP ShouldOperationContinue() override;

    // IDispatch, of IMediaControl and IMediaEvent: nothing scripts this graph.
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override {
        if (pctinfo == nullptr) return E_POINTER;
        *pctinfo = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // IMediaControl
    STDMETHODIMP Run() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP GetState(LONG msTimeout, OAFilterState* pfs) override;
    STDMETHODIMP RenderFile(BSTR strFilename) override { return RenderFile(strFilename, nullptr); }
    STDMETHODIMP AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
    // Needs no wait between the two steps, since Pause returns only when the change is done. When
    // Pause fails, ChangeState has already stopped the filters, so the error is simply passed on.
    STDMETHODIMP StopWhenReady() override {
        const HRESULT hr = Pause();
        return FAILED(hr) ? hr : Stop();
    }

    // IMediaEventSink
    STDMETHODIMP Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

    // IMediaEvent
    // There are no event handles here, and the host reads the end of the stream from the
    // queue (EC_COMPLETE) with GetEvent, so the waiting and the default handling are not
    // provided.
    STDMETHODIMP GetEventHandle(OAEVENT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) override;
    STDMETHODIMP WaitForCompletion(LONG, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP CancelDefaultHandling(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP RestoreDefaultHandling(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;

    // Affects only later calls of Render; renderers already in the graph stay as they are.
    void SetRenderDirectory(const std::string& directory) {
        CAutoLock stateLock(&m_stateLock);
        m_renderDirectory = directory;
    }

private:
    struct SEntry {
        IBaseFilter* pFilter;  // with a reference
        // The name as AddFilter settled it, cut and numbered where needed, so no two entries share
        // one.
        std::wstring name;
    };
    struct SEvent {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
    };

    // Filters are given the same IFilterGraph pointer that a query for IID_IFilterGraph returns.
    IFilterGraph* AsGraph() { return static_cast<IFilterGraph*>(static_cast<IGraphBuilder*>(this)); }
    bool Contains(IBaseFilter* pFilter);
    bool ContainsOwnerOf(IPin* pPin);
    // The filters in an order where every filter comes after those its output pins feed.
    void DownstreamFirst(CFilterList& order);
    HRESULT ChangeState(FILTER_STATE target);
    // The renderer that Render puts behind an output pin, and its name in the graph.
    HRESULT CreateRendererFor(IPin* ppinOut, IBaseFilter** ppRenderer, std::wstring& name);
    // Removes a filter whatever the graph state: its pins are disconnected on both sides.
    HRESULT RemoveFilterInternal(IBaseFilter* pFilter);
    void StartCollectingCompletion(const std::vector<IBaseFilter*>& filters);
    void PushEventLocked(LONG code, LONG_PTR param1, LONG_PTR param2);

    // Serialises graph building and state changes. Never held by the calls that streaming
    // threads make (FindFilterByName, GetState, Notify).
    CCritSec m_stateLock;
    // Atomic because GetState reads it without a lock; it is written only in ChangeState, under
    // m_stateLock.
    std::atomic<FILTER_STATE> m_state{State_Stopped};
    std::string m_renderDirectory;  // guarded by m_stateLock; empty: null renderers only

    std::mutex m_filtersMutex;  // guards m_filters only; never held across a call out
    std::vector<SEntry> m_filters;

    std::mutex m_eventMutex;  // guards the queue and the completion count
    std::condition_variable m_eventReady;
    std::deque<SEvent> m_events;
    // How many renderers must report EC_COMPLETE before the host gets one. At 0, Notify passes
    // each EC_COMPLETE on as it comes.
    size_t m_renderers = 0;
    // The second event parameter of each EC_COMPLETE counted so far, which tells the senders
    // apart.
    std::vector<LONG_PTR> m_completed;
    // Set once the combined EC_COMPLETE is in the queue; later ones are dropped until the count is
    // reset.
    bool m_completeQueued = false;
};

CFilterGraph::~CFilterGraph() {
    // Stops the filters while they are still listed, because ChangeState finds them through
    // m_filters, and before their connections are broken.
    ChangeState(State_Stopped);
    std::vector<SEntry> entries;
    {
        std::lock_guard<std::mutex> lock(m_filtersMutex);
        // The entries move to a local list so that the calls to the filters below run without
        // m_filtersMutex. Their references move along with them.
        entries.swap(m_filters);
    }
    // Break every connection first: connected pins hold their peers' filters.
    for (const SEntry& entry : entries) {
        ForEachPin(entry.pFilter, [](IPin* pPin) { pPin->Disconnect(); });
    }
    for (const SEntry& entry : entries) {
        // By COM convention a filter keeps its graph pointer without a reference. A filter that
        // someone else still holds outlives this graph, so it has to be told to forget it.
        entry.pFilter->JoinFilterGraph(nullptr, nullptr);
        entry.pFilter->Release();
    }
}

STDMETHODIMP CFilterGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv != nullptr) {
        if (riid == IID_IGraphBuilder || riid == IID_IFilterGraph) {
            return GetInterface(static_cast<IGraphBuilder*>(this), ppv);
        }
        // IDispatch is a base of both IMediaControl and IMediaEvent, so a direct cast would be
        // ambiguous; the IMediaControl one is always given.
        if (riid == IID_IMediaControl || riid == IID_IDispatch) {
            return GetInterface(static_cast<IMediaControl*>(this), ppv);
        }
        if (riid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), ppv);
        if (riid == IID_IMediaEvent) return GetInterface(static_cast<IMediaEvent*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Compares interface pointers, nothing more. The answer stays true after return only while the
// caller holds m_stateLock, under which AddFilter and RemoveFilterInternal change the list.
bool CFilterGraph::Contains(IBaseFilter* pFilter) {
    std::lock_guard<std::mutex> lock(m_filtersMutex);
    return std::any_of(m_filters.begin(), m_filters.end(),
                       [pFilter](const SEntry& entry) { return entry.pFilter == pFilter; });
}

bool CFilterGraph::ContainsOwnerOf(IPin* pPin) {
    IBaseFilter* pOwner = OwnerOf(pPin);
    if (pOwner == nullptr) return false;
    const bool found = Contains(pOwner);
    pOwner->Release();
    return found;
}

// Settles a free name, lets the filter join, and enters it in the list only once the join has
// succeeded. A null or empty name becomes "Filter". VFW_S_DUPLICATE_NAME is a success code: the
// filter is in the graph, but under a numbered name.
STDMETHODIMP CFilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
    if (pFilter == nullptr) return E_POINTER;
    CAutoLock stateLock(&m_stateLock);
    std::wstring name = (pName != nullptr && pName[0] != L'\0') ? std::wstring(pName) : std::wstring(L"Filter");
    // Leaves room for a suffix and the terminator: with MAX_FILTER_NAME at 128 the name is cut to
    // 122 characters, and 122 + 5 for " 0001" + 1 makes 128. The cut comes before the search, so
    // two long names that differ only after character 122 count as equal.
    if (name.size() > static_cast<size_t>(MAX_FILTER_NAME - 6)) name.resize(MAX_FILTER_NAME - 6);
    HRESULT result = S_OK;
    {
        std::lock_guard<std::mutex> lock(m_filtersMutex);
        for (const SEntry& entry : m_filters) {
            if (entry.pFilter == pFilter) return E_INVALIDARG;  // already in the graph
        }
        // Reads m_filters without locking, so it may be called only inside this block.
        auto taken = [this](const std::wstring& candidate) {
            return std::any_of(m_filters.begin(), m_filters.end(),
                               [&candidate](const SEntry& entry) { return entry.name == candidate; });
        };
        if (taken(name)) {
            // "Name 0001", "Name 0002", ...: the first one free.
            std::wstring candidate;
            for (int n = 1; n <= 9999; ++n) {
                wchar_t suffix[8];
                std::swprintf(suffix, 8, L" %04d", n);
                candidate = name + suffix;
                if (!taken(candidate)) break;
            }
            // True only when the loop ran out: after a break the candidate is free, after 9999
            // tries the last one is still taken.
            if (taken(candidate)) return VFW_E_DUPLICATE_NAME;
            name = candidate;
            result = VFW_S_DUPLICATE_NAME;
        }
    }
    // Called without m_filtersMutex, since a filter may call back, for example into
    // FindFilterByName, and would block on it. The name found above stays free meanwhile because
    // m_stateLock is still held and adding needs it.
    const HRESULT hr = pFilter->JoinFilterGraph(AsGraph(), name.c_str());
    if (FAILED(hr)) return hr;
    // The list's own reference, given back by RemoveFilterInternal or the destructor.
    pFilter->AddRef();
    std::lock_guard<std::mutex> lock(m_filtersMutex);
    m_filters.push_back(SEntry{pFilter, name});
    return result;
}

STDMETHODIMP CFilterGraph::RemoveFilter(IBaseFilter* pFilter) {
    if (pFilter == nullptr) return E_POINTER;
    CAutoLock stateLock(&m_stateLock);
    // Checked under m_stateLock, so that no Run or Pause can start between the check and the
    // removal.
    if (m_state.load() != State_Stopped) return VFW_E_NOT_STOPPED;
    return RemoveFilterInternal(pFilter);
}

// The caller holds m_stateLock. Render also uses this to back out a renderer it could not connect,
// which is why the state is not checked here.
HRESULT CFilterGraph::RemoveFilterInternal(IBaseFilter* pFilter) {
    {
        std::lock_guard<std::mutex> lock(m_filtersMutex);
        auto it = std::find_if(m_filters.begin(), m_filters.end(),
                               [pFilter](const SEntry& entry) { return entry.pFilter == pFilter; });
        if (it == m_filters.end()) return VFW_E_NOT_FOUND;
        // From here FindFilterByName no longer hands the filter out. Only the entry is gone: its
        // reference is kept until the Release at the end, so pFilter stays valid for the calls
        // between.
        m_filters.erase(it);
    }
    // Comes before the disconnecting, because pins commonly refuse to disconnect while their
    // filter is active.
    pFilter->Stop();
    ForEachPin(pFilter, [](IPin* pPin) {
        IPin* pPeer = nullptr;
        if (SUCCEEDED(pPin->ConnectedTo(&pPeer)) && pPeer != nullptr) {
            // Disconnect breaks only the side it is called on, so the peer needs a call too. It
            // has to come first, as this pin no longer knows its peer once it is disconnected
            // itself.
            pPeer->Disconnect();
            pPeer->Release();
        }
        pPin->Disconnect();
    });
    pFilter->JoinFilterGraph(nullptr, nullptr);
    pFilter->Release();
    return S_OK;
}

STDMETHODIMP CFilterGraph::EnumFilters(IEnumFilters** ppEnum) {
    if (ppEnum == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_filtersMutex);
    std::vector<IBaseFilter*> filters;
    for (const SEntry& entry : m_filters) filters.push_back(entry.pFilter);
    // A snapshot in add order; the enumerator takes its references before the lock is left.
    return CSnapshotEnum<IEnumFilters, IBaseFilter*>::Create("filter enumerator", IID_IEnumFilters, std::move(filters),
                                                              ppEnum);
}

STDMETHODIMP CFilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
    if (ppFilter == nullptr) return E_POINTER;
    *ppFilter = nullptr;
    if (pName == nullptr) return E_POINTER;
    // Streaming threads call this, so it takes only the list mutex; taking m_stateLock could
    // deadlock with a Stop that waits for the calling thread.
    std::lock_guard<std::mutex> lock(m_filtersMutex);
    for (const SEntry& entry : m_filters) {
        if (entry.name == pName) {
            *ppFilter = entry.pFilter;
            // Referenced while the mutex is held; otherwise a removal on another thread could
            // release the last reference before the caller gets its own.
            entry.pFilter->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CFilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
    if (ppinOut == nullptr || ppinIn == nullptr) return E_POINTER;
    CAutoLock stateLock(&m_stateLock);
    if (!ContainsOwnerOf(ppinOut) || !ContainsOwnerOf(ppinIn)) return VFW_E_NOT_IN_GRAPH;
    if (DirectionOf(ppinOut) != PINDIR_OUTPUT || DirectionOf(ppinIn) != PINDIR_INPUT) {
        return VFW_E_INVALID_DIRECTION;
    }
    // The output pin carries out the connection; a null pmt leaves the choice of media type to the
    // pins.
    return ppinOut->Connect(ppinIn, pmt);
}

STDMETHODIMP CFilterGraph::Reconnect(IPin* ppin) {
    (void)ppin;
    return E_NOTIMPL;
}

STDMETHODIMP CFilterGraph::Disconnect(IPin* ppin) {
    if (ppin == nullptr) return E_POINTER;
    CAutoLock stateLock(&m_stateLock);
    // Breaks this side only: the caller has to disconnect the peer pin as well.
    return ppin->Disconnect();
}

// Succeeds without choosing a clock; the filters are then run with a start time of 0.
STDMETHODIMP CFilterGraph::SetDefaultSyncSource() { return S_OK; }

// Tries the direct connection only: no filter is put in between when the two pins do not agree.
STDMETHODIMP CFilterGraph::Connect(IPin* ppinOut, IPin* ppinIn) { return ConnectDirect(ppinOut, ppinIn, nullptr); }

// Creates a renderer for the pin, adds it and connects it. Whichever step fails, the graph ends up
// without the new renderer.
STDMETHODIMP CFilterGraph::Render(IPin* ppinOut) {
    if (ppinOut == nullptr) return E_POINTER;
    CAutoLock stateLock(&m_stateLock);
    if (!ContainsOwnerOf(ppinOut)) return VFW_E_NOT_IN_GRAPH;
    if (DirectionOf(ppinOut) != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
    IPin* pPeer = nullptr;
    if (SUCCEEDED(ppinOut->ConnectedTo(&pPeer)) && pPeer != nullptr) {
        // Only the fact of a connection matters, so the peer's reference is dropped at once.
        pPeer->Release();
        return VFW_E_ALREADY_CONNECTED;
    }
    IBaseFilter* pRenderer = nullptr;
    std::wstring rendererName;
    HRESULT hr = CreateRendererFor(ppinOut, &pRenderer, rendererName);
    if (FAILED(hr)) return hr;
    // A second renderer with the same name gets a number, such as "Null Renderer 0001"; that
    // success code is overwritten by the steps below.
    hr = AddFilter(pRenderer, rendererName.c_str());
    if (SUCCEEDED(hr)) {
        IPin* pInput = nullptr;
        // Each renderer created here must therefore offer its input pin under the identifier "In".
        hr = pRenderer->FindPin(L"In", &pInput);
        if (SUCCEEDED(hr)) {
            hr = ppinOut->Connect(pInput, nullptr);
            pInput->Release();
        }
        // Undoes AddFilter. The renderer survives this call because the creation reference is
        // still held until the Release below.
        if (FAILED(hr)) RemoveFilterInternal(pRenderer);
    }
    pRenderer->Release();
    // Folds other success codes of the connection into S_OK.
    return SUCCEEDED(hr) ? S_OK : hr;
}

// Chooses by the pin's name: with the render directory "/tmp/out", "MpegVideo" is written to
// "/tmp/out/video.es" and "MpegAudio" to "/tmp/out/audio.es". Other pins, a pin that gives no
// information and an empty directory get a null renderer. The caller holds m_stateLock, which
// guards the directory.
HRESULT CFilterGraph::CreateRendererFor(IPin* ppinOut, IBaseFilter** ppRenderer, std::wstring& name) {
    if (!m_renderDirectory.empty()) {
        PIN_INFO info{};
        if (SUCCEEDED(ppinOut->QueryPinInfo(&info))) {
            // QueryPinInfo returns the filter with a reference; only the name is wanted here.
            if (info.pFilter != nullptr) info.pFilter->Release();
            // Makes sure the array is terminated before it is read as a string.
            info.achName[MAX_PIN_NAME - 1] = L'\0';
            const std::wstring pinName = info.achName;
            const char* file = pinName == L"MpegVideo" ? "video.es" : pinName == L"MpegAudio" ? "audio.es" : nullptr;
            if (file != nullptr) {
                // A folder that is gone can take no file: the pin cannot be rendered.
                std::error_code error;
                if (!std::filesystem::is_directory(m_renderDirectory, error)) return VFW_E_CANNOT_RENDER;
                name = pinName == L"MpegVideo" ? L"Video File Renderer" : L"Audio File Renderer";
                return CreateEsFileRenderer(m_renderDirectory + "/" + file, ppRenderer);
            }
        }
    }
    name = L"Null Renderer";
    return CreateNullRenderer(ppRenderer);
}

STDMETHODIMP CFilterGraph::RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) {
    (void)lpcwstrFile;
    (void)lpcwstrPlayList;
    return E_NOTIMPL;
}

STDMETHODIMP CFilterGraph::AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) {
    (void)lpcwstrFileName;
    (void)lpcwstrFilterName;
    if (ppFilter != nullptr) *ppFilter = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CFilterGraph::SetLogFile(DWORD_PTR hFile) {
    (void)hFile;
    return S_OK;
}

STDMETHODIMP CFilterGraph::Abort() { return S_OK; }

STDMETHODIMP CFilterGraph::ShouldOperationContinue() { return S_OK; }

// Walks the connections depth first and adds a filter only after the filters behind its output
// pins. For a source that feeds a demultiplexer with a video and an audio renderer, the result is
// video, audio, demultiplexer, source, whatever order they were added in.
void CFilterGraph::DownstreamFirst(CFilterList& order) {
    // Holds its own references, so the filters stay alive while they are queried without
    // m_filtersMutex.
    CFilterList all;
    {
        std::lock_guard<std::mutex> lock(m_filtersMutex);
        for (const SEntry& entry : m_filters) all.Add(entry.pFilter);
    }
    const std::vector<IBaseFilter*>& filters = all.Get();
    std::vector<char> visited(filters.size(), 0);
    std::function<void(size_t)> visit = [&](size_t i) {
        // Marked on entry rather than on exit, so that a filter reached over two paths is added
        // once and a loop of connections cannot recurse forever.
        visited[i] = 1;
        ForEachPin(filters[i], [&](IPin* pPin) {
            if (DirectionOf(pPin) != PINDIR_OUTPUT) return;
            IPin* pPeer = nullptr;
            if (FAILED(pPin->ConnectedTo(&pPeer)) || pPeer == nullptr) return;
            IBaseFilter* pDownstream = OwnerOf(pPeer);
            pPeer->Release();
            if (pDownstream == nullptr) return;
            // A peer whose filter is not in this graph is left out. The pointer is only compared
            // with the list, so its reference can be dropped right after.
            auto it = std::find(filters.begin(), filters.end(), pDownstream);
            pDownstream->Release();
            if (it != filters.end() && !visited[static_cast<size_t>(it - filters.begin())]) {
                visit(static_cast<size_t>(it - filters.begin()));
            }
        });
        // Reached only when everything downstream of this filter is already in the order.
        order.Add(filters[i]);
    };
    // Starts from each filter not yet reached, which covers unconnected filters and separate
    // chains.
    for (size_t i = 0; i < filters.size(); ++i) {
        if (!visited[i]) visit(i);
    }
}

// Counts the filters that must report the end of the stream: those with a connected input and no
// output pin at all. A source, a demultiplexer and two connected renderers give 2. A renderer left
// unconnected does not count, as no stream reaches it and waiting for it would hold EC_COMPLETE
// back.
void CFilterGraph::StartCollectingCompletion(const std::vector<IBaseFilter*>& filters) {
    size_t renderers = 0;
    for (IBaseFilter* pFilter : filters) {
        bool connectedInput = false;
        bool anyOutput = false;
        ForEachPin(pFilter, [&](IPin* pPin) {
            if (DirectionOf(pPin) == PINDIR_OUTPUT) {
                anyOutput = true;
                return;
            }
            IPin* pPeer = nullptr;
            if (SUCCEEDED(pPin->ConnectedTo(&pPeer)) && pPeer != nullptr) {
                connectedInput = true;
                pPeer->Release();
            }
        });
        if (connectedInput && !anyOutput) ++renderers;
    }
    // Taken only after the pins have been queried, so that no filter is called under the event
    // mutex.
    std::lock_guard<std::mutex> lock(m_eventMutex);
    m_renderers = renderers;
    m_completed.clear();
    m_completeQueued = false;
}

// Takes the filters to the target state, downstream first. From stopped to running they are all
// paused and then all run; from paused to running only the second pass is made. m_stateLock is
// held throughout, so calls made by streaming threads meanwhile must not need it.
HRESULT CFilterGraph::ChangeState(FILTER_STATE target) {
    CAutoLock stateLock(&m_stateLock);
    CFilterList order;
    DownstreamFirst(order);
    const std::vector<IBaseFilter*>& filters = order.Get();

    if (target == State_Stopped) {
        HRESULT hr = S_OK;
        // Downstream goes first so that a delivery blocked there can return before the source
        // waits for its thread to end. A failure does not end the loop: the remaining filters are
        // still stopped and the first error is returned.
        for (IBaseFilter* pFilter : filters) {
            const HRESULT hrFilter = pFilter->Stop();
            if (FAILED(hrFilter) && SUCCEEDED(hr)) hr = hrFilter;
        }
        m_state = State_Stopped;
        std::lock_guard<std::mutex> lock(m_eventMutex);
        // Only the counting is reset; events already queued can still be read with GetEvent.
        m_renderers = 0;
        m_completed.clear();
        m_completeQueued = false;
        return hr;
    }

    // Done before the first Pause, because a source may start delivering there and a short stream
    // could end at once. A pause and resume skips this, so the renderers that have already
    // finished stay counted.
    if (m_state.load() == State_Stopped) StartCollectingCompletion(filters);
    HRESULT hr = S_OK;
    if (m_state.load() == State_Stopped || target == State_Paused) {
        // Downstream filters are paused first, so that they can accept samples when the source
        // starts its thread.
        for (IBaseFilter* pFilter : filters) {
            hr = pFilter->Pause();
            if (FAILED(hr)) break;
        }
    }
    if (SUCCEEDED(hr) && target == State_Running) {
        for (IBaseFilter* pFilter : filters) {
            // No clock is set by this graph, so there is no reference time to start from and 0 is
            // given.
            hr = pFilter->Run(0);
            if (FAILED(hr)) break;
        }
    }
    if (FAILED(hr)) {
        // A filter that cannot follow leaves the whole graph stopped.
        for (IBaseFilter* pFilter : filters) pFilter->Stop();
        m_state = State_Stopped;
        return hr;
    }
    m_state = target;
    return S_OK;
}

STDMETHODIMP CFilterGraph::Run() { return ChangeState(State_Running); }

STDMETHODIMP CFilterGraph::Pause() { return ChangeState(State_Paused); }

STDMETHODIMP CFilterGraph::Stop() { return ChangeState(State_Stopped); }

STDMETHODIMP CFilterGraph::GetState(LONG msTimeout, OAFilterState* pfs) {
    (void)msTimeout;  // every state change here completes before it returns
    if (pfs == nullptr) return E_POINTER;
    *pfs = static_cast<OAFilterState>(m_state.load());
    return S_OK;
}

// The caller holds m_eventMutex. One waiter is woken for each event, as one GetEvent call takes
// one event.
void CFilterGraph::PushEventLocked(LONG code, LONG_PTR param1, LONG_PTR param2) {
    m_events.push_back(SEvent{code, param1, param2});
    m_eventReady.notify_one();
}

// Called from streaming threads, so it takes only the event mutex. With two renderers, the first
// EC_COMPLETE is just recorded and the second queues a single one for the host. Other codes,
// EC_ERRORABORT among them, are queued unchanged.
STDMETHODIMP CFilterGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    std::lock_guard<std::mutex> lock(m_eventMutex);
    if (EventCode == EC_COMPLETE && m_renderers != 0) {
        if (m_completeQueued) return S_OK;
        // A renderer that reports twice counts once. This relies on each renderer sending a
        // different second parameter, by convention its own filter pointer.
        if (std::find(m_completed.begin(), m_completed.end(), EventParam2) == m_completed.end()) {
            m_completed.push_back(EventParam2);
        }
        if (m_completed.size() < m_renderers) return S_OK;
        m_completeQueued = true;
        // Stands for the whole graph, so it carries S_OK and no sender in place of the renderers'
        // own parameters.
        PushEventLocked(EC_COMPLETE, S_OK, 0);
        return S_OK;
    }
    PushEventLocked(EventCode, EventParam1, EventParam2);
    return S_OK;
}

// Takes the oldest event, waiting up to msTimeout milliseconds: 0 only polls, a negative value
// waits without limit. When the time runs out, it sets all three outputs to 0 and returns E_ABORT.
STDMETHODIMP CFilterGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) {
    if (lEventCode == nullptr || lParam1 == nullptr || lParam2 == nullptr) return E_POINTER;
    std::unique_lock<std::mutex> lock(m_eventMutex);
    // Tested before waiting and after each wake-up, so an event queued earlier is found at once
    // and a spurious wake-up returns nothing.
    auto ready = [this] { return !m_events.empty(); };
    if (msTimeout < 0) {  // INFINITE
        m_eventReady.wait(lock, ready);
    } else if (!m_eventReady.wait_for(lock, std::chrono::milliseconds(msTimeout), ready)) {
        *lEventCode = 0;
        *lParam1 = 0;
        *lParam2 = 0;
        return E_ABORT;
    }
    const SEvent event = m_events.front();
    m_events.pop_front();
    *lEventCode = event.code;
    *lParam1 = event.param1;
    *lParam2 = event.param2;
    return S_OK;
}

STDMETHODIMP CFilterGraph::FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) {
    // No event of this graph carries anything that needs freeing.
    (void)lEvCode;
    (void)lParam1;
    (void)lParam2;
    return S_OK;
}

}  // namespace

HRESULT CreateFilterGraph(IGraphBuilder** ppGraph) {
    if (ppGraph == nullptr) return E_POINTER;
    // The caller receives the graph with one reference, the AddRef below.
    auto* pGraph = new CFilterGraph();
    *ppGraph = static_cast<IGraphBuilder*>(pGraph);
    (*ppGraph)->AddRef();
    return S_OK;
}

HRESULT SetGraphRenderDirectory(IUnknown* pGraph, const std::string& directory) {
    if (pGraph == nullptr) return E_POINTER;
    IGraphBuilder* pBuilder = nullptr;
    if (FAILED(pGraph->QueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(&pBuilder))) || pBuilder == nullptr)
        return E_NOINTERFACE;
    // Tells this implementation from another IGraphBuilder, which has no render directory and is
    // answered with E_NOINTERFACE.
    auto* pOurs = dynamic_cast<CFilterGraph*>(pBuilder);
    if (pOurs != nullptr) pOurs->SetRenderDirectory(directory);
    // Gives back the reference from QueryInterface; pOurs is only compared with null after this.
    pBuilder->Release();
    return pOurs != nullptr ? S_OK : E_NOINTERFACE;
}

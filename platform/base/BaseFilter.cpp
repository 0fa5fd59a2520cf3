/*
 * Takes a filter through its stopped, paused and running states and passes the changes on to its
 * connected pins, which the derived class supplies through GetPinCount and GetPin. The state, sink
 * and pin version are atomics that can be read without m_pLock, the lock under which states
 * change. Run from stopped goes through Pause first, so pins see Active before Run. The pin
 * enumerator keeps the filter alive and compares its stored pin version with the current one;
 * after a change it refuses to go on until Reset.
 */
#include "platform/base/BaseFilter.h"

#include <cwchar>

#include "platform/base/BasePin.h"
#include "platform/base/MediaErrors.h"

namespace {

// Copies text into a fixed array, cut to fit, always terminated.
template <size_t N>
void CopyName(WCHAR (&target)[N], const std::wstring& text) {
    // One element is kept back for the terminator: with N = 8, a ten-character text is cut to 7
    // characters and the zero goes into target[7].
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    text.copy(target, n);
    target[n] = L'\0';
}

}  // namespace

CBaseFilter::CBaseFilter(const char* pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid)
    : CUnknown(pName, pUnk), m_clsid(clsid), m_pLock(pLock) {}

CBaseFilter::CBaseFilter(const char* pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr)
    : CBaseFilter(pName, pUnk, pLock, clsid) {
    (void)phr;
}

CBaseFilter::~CBaseFilter() {
    if (m_pClock != nullptr) m_pClock->Release();
}

// IMediaFilter and IPersist are bases of IBaseFilter, so one pointer answers all three.
// IAMovieSetup is a separate base with its own vtable and needs its own cast.
STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv != nullptr) {
        if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist) {
            return GetInterface(static_cast<IBaseFilter*>(this), ppv);
        }
        if (riid == IID_IAMovieSetup) return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* pClsID) {
    if (pClsID == nullptr) return E_POINTER;
    *pClsID = m_clsid;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Stop() {
    CAutoLock lock(m_pLock);
    HRESULT hr = S_OK;
    if (m_State.load() != State_Stopped) {
        // Refuse new samples before the pins let go of their allocators.
        m_State = State_Stopped;
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pPin = GetPin(i);
            if (pPin == nullptr) break;
            if (pPin->IsConnected()) {
                const HRESULT hrPin = pPin->Inactive();
                // A pin that fails does not end the loop: later connected pins are still made
                // inactive, the filter stays stopped, and the first failure is what the caller
                // gets.
                if (FAILED(hrPin) && SUCCEEDED(hr)) hr = hrPin;
            }
        }
    }
    return hr;
}

STDMETHODIMP CBaseFilter::Pause() {
    CAutoLock lock(m_pLock);
    if (m_State.load() == State_Stopped) {
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pPin = GetPin(i);
            if (pPin == nullptr) break;
            if (pPin->IsConnected()) {
                const HRESULT hr = pPin->Active();
                // The return comes before m_State is set, so after a refused activation the filter
                // still reports stopped.
                if (FAILED(hr)) return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart) {
    CAutoLock lock(m_pLock);
    m_tStart = tStart;
    if (m_State.load() == State_Stopped) {
        // Pause takes m_pLock again on the same thread, so the lock has to be recursive. The call
        // is virtual, so a derived filter's own Pause runs here too.
        const HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    // A second Run while already running just replaces m_tStart; the pins are not called again
    // with the new time.
    if (m_State.load() != State_Running) {
        // The state is running before the pins hear of it: an end of stream that arrives on
        // a streaming thread meanwhile then sees either the new state or is found by the
        // pin's Run, never neither.
        m_State = State_Running;
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pPin = GetPin(i);
            if (pPin == nullptr) break;
            if (pPin->IsConnected()) {
                const HRESULT hr = pPin->Run(tStart);
                if (FAILED(hr)) {
                    // Falls back to paused, the state that matches pins already activated; pins
                    // after the failing one are not told to run.
                    m_State = State_Paused;
                    return hr;
                }
            }
        }
    }
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetState(DWORD dwMSecs, FILTER_STATE* State) {
    (void)dwMSecs;
    if (State == nullptr) return E_POINTER;
    *State = m_State.load();
    return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
    CAutoLock lock(m_pLock);
    // The new clock gains its reference before the old one is released: if both are the same
    // object, the opposite order could drop its last reference and leave m_pClock dangling.
    if (pClock != nullptr) pClock->AddRef();
    if (m_pClock != nullptr) m_pClock->Release();
    m_pClock = pClock;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
    if (pClock == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    *pClock = m_pClock;
    if (m_pClock != nullptr) m_pClock->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** ppEnum) {
    if (ppEnum == nullptr) return E_POINTER;
    auto* pEnum = new CEnumPins(this);
    return GetInterface(static_cast<IEnumPins*>(pEnum), reinterpret_cast<void**>(ppEnum));
}

STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    if (ppPin == nullptr) return E_POINTER;
    *ppPin = nullptr;
    if (Id == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
        CBasePin* pPin = GetPin(i);
        if (pPin == nullptr) break;
        if (std::wcscmp(pPin->Name(), Id) == 0) {
            *ppPin = static_cast<IPin*>(pPin);
            (*ppPin)->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
    if (pInfo == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    CopyName(pInfo->achName, m_name);
    pInfo->pGraph = m_pGraph.load();
    if (pInfo->pGraph != nullptr) pInfo->pGraph->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    CAutoLock lock(m_pLock);
    m_pGraph = pGraph;
    IMediaEventSink* pSink = nullptr;
    if (pGraph != nullptr) {
        // A graph without IMediaEventSink can still be joined: m_pSink is then null and
        // NotifyEvent returns E_NOTIMPL.
        if (SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&pSink))) &&
            pSink != nullptr) {
            pSink->Release();  // kept without a reference, like the graph
        } else {
            pSink = nullptr;
        }
    }
    m_pSink = pSink;
    m_name = pName != nullptr ? std::wstring(pName) : std::wstring();
    return S_OK;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR* pVendorInfo) {
    (void)pVendorInfo;
    return E_NOTIMPL;
}

LONG CBaseFilter::GetPinVersion() { return m_PinVersion.load(); }

void CBaseFilter::IncrementPinVersion() { m_PinVersion.fetch_add(1); }

HRESULT CBaseFilter::NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    // Loaded once, so the null test and the call use the same pointer even if JoinFilterGraph
    // replaces m_pSink meanwhile.
    IMediaEventSink* pSink = m_pSink.load();
    if (pSink == nullptr) return E_NOTIMPL;
    if (EventCode == EC_COMPLETE) EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    return pSink->Notify(EventCode, EventParam1, EventParam2);
}

CEnumPins::CEnumPins(CBaseFilter* pFilter)
    : CUnknown("pin enumerator", nullptr), m_pFilter(pFilter), m_version(pFilter->GetPinVersion()) {
    m_pFilter->AddRef();
}

CEnumPins::~CEnumPins() { m_pFilter->Release(); }

STDMETHODIMP CEnumPins::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv != nullptr && riid == IID_IEnumPins) return GetInterface(static_cast<IEnumPins*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
    if (ppPins == nullptr) return E_POINTER;
    if (pcFetched == nullptr && cPins != 1) return E_INVALIDARG;
    if (pcFetched != nullptr) *pcFetched = 0;
    if (m_version != m_pFilter->GetPinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG fetched = 0;
    while (fetched < cPins) {
        CBasePin* pPin = m_pFilter->GetPin(m_position);
        if (pPin == nullptr) break;
        ++m_position;
        ppPins[fetched] = static_cast<IPin*>(pPin);
        ppPins[fetched]->AddRef();
        ++fetched;
    }
    if (pcFetched != nullptr) *pcFetched = fetched;
    // Asking for 3 pins from position 1 of a 3-pin filter fetches 2, returns S_FALSE and leaves
    // the position at 3. The caller releases each pin it was given.
    return fetched == cPins ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumPins::Skip(ULONG cPins) {
    if (m_version != m_pFilter->GetPinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    // Skipping past the end moves nothing: with 3 pins and position 1, Skip(2) reaches the end,
    // while Skip(3) returns S_FALSE with the position still 1.
    const LONG left = static_cast<LONG>(m_pFilter->GetPinCount()) - m_position;
    if (static_cast<LONG>(cPins) > left) return S_FALSE;
    m_position += static_cast<int>(cPins);
    return S_OK;
}

STDMETHODIMP CEnumPins::Reset() {
    // Taking the current version is what brings an out-of-sync enumerator back into use.
    m_version = m_pFilter->GetPinVersion();
    m_position = 0;
    return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins** ppEnum) {
    if (ppEnum == nullptr) return E_POINTER;
    // The constructor stamps the clone with the current version, so copying m_position makes sense
    // only while this enumerator is itself in sync.
    if (m_version != m_pFilter->GetPinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    auto* pEnum = new CEnumPins(m_pFilter);
    pEnum->m_position = m_position;
    return GetInterface(static_cast<IEnumPins*>(pEnum), reinterpret_cast<void**>(ppEnum));
}

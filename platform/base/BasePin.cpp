/*
 * Connects two pins by finding a media type that both accept, and answers queries about the
 * result. Connect narrows the choice through AgreeMediaType and TryMediaTypes down to
 * AttemptConnection, which checks the peer and the type and then calls the peer's
 * ReceiveConnection, where the same checks run from the other side. Both sides keep a counted peer
 * pointer in m_Connected and undo their own half with BreakConnect on failure. References on a pin
 * are counted by its filter, so a pin handed out keeps the whole filter alive. CEnumMediaTypes
 * turns the numbered proposals of GetMediaType into an enumerator.
 */
#include "platform/base/BasePin.h"

#include <cwchar>

#include "platform/base/BaseFilter.h"
#include "platform/base/ComRuntime.h"
#include "platform/base/MediaErrors.h"

CBasePin::CBasePin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
                   PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr),
      m_name(pName != nullptr ? pName : L""),
      m_dir(dir),
      m_pLock(pLock),
      m_pFilter(pFilter) {
    (void)phr;
}

CBasePin::~CBasePin() {
    IPin* pPeer = m_Connected.exchange(nullptr);
    if (pPeer != nullptr) pPeer->Release();
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv != nullptr && riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

BOOL CBasePin::IsStopped() const { return m_pFilter->IsStopped(); }

STDMETHODIMP CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    if (pReceivePin == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
    if (pmt == nullptr) return AgreeMediaType(pReceivePin, nullptr);
    const CMediaType type(*pmt);
    return AgreeMediaType(pReceivePin, &type);
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
    // A full type leaves nothing to negotiate, so the failure code of its one attempt goes
    // straight back to the caller. A partial type is used below to sift the proposals.
    if (pmt != nullptr && !pmt->IsPartiallySpecified()) return AttemptConnection(pReceivePin, pmt);
    HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int i = 0; i < 2; ++i) {
        IEnumMediaTypes* pEnum = nullptr;
        // With m_bTryMyTypesFirst false, pass 0 gives true != false, the receiving pin's list, and
        // pass 1 gives false != false, this pin's own. With the flag set, the order is reversed.
        const bool theirs = (i == 0) != static_cast<bool>(m_bTryMyTypesFirst);
        const HRESULT hrEnum = theirs ? pReceivePin->EnumMediaTypes(&pEnum) : EnumMediaTypes(&pEnum);
        if (FAILED(hrEnum) || pEnum == nullptr) continue;
        const HRESULT hr = TryMediaTypes(pReceivePin, pmt, pEnum);
        pEnum->Release();
        if (SUCCEEDED(hr)) return S_OK;
        // Keep the most telling failure: a plain refusal says less than a specific code.
        if (hr != E_FAIL && hr != E_INVALIDARG && hr != VFW_E_TYPE_NOT_ACCEPTED) hrFailure = hr;
    }
    return hrFailure;
}

HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum) {
    // S_OK here means that no telling failure has been seen yet, so the SUCCEEDED test further
    // down stores just the first one.
    HRESULT hrFailure = S_OK;
    for (;;) {
        AM_MEDIA_TYPE* pCandidate = nullptr;
        ULONG fetched = 0;
        if (pEnum->Next(1, &pCandidate, &fetched) != S_OK || fetched != 1 || pCandidate == nullptr) {
            DeleteMediaType(pCandidate);
            break;
        }
        // Working on a copy lets the enumerator's block be freed before the attempt, whichever way
        // that attempt ends.
        const CMediaType candidate(*pCandidate);
        DeleteMediaType(pCandidate);
        if (pmt == nullptr || candidate.MatchesPartial(pmt)) {
            const HRESULT hr = AttemptConnection(pReceivePin, &candidate);
            if (SUCCEEDED(hr)) return hr;
            if (SUCCEEDED(hrFailure) && hr != E_FAIL && hr != E_INVALIDARG && hr != VFW_E_TYPE_NOT_ACCEPTED) {
                hrFailure = hr;
            }
        }
    }
    return FAILED(hrFailure) ? hrFailure : VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) {
        // BreakConnect runs even though nothing is connected yet, because an overriding
        // CheckConnect may have set something up before it failed.
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(pmt);
    // Only S_OK accepts. S_FALSE is a success code but still a refusal, so it becomes
    // VFW_E_TYPE_NOT_ACCEPTED below, while a specific error such as E_OUTOFMEMORY is passed on
    // unchanged.
    if (hr == S_OK) {
        pReceivePin->AddRef();
        // The peer is stored before SetMediaType and CompleteConnect run, so overrides of these
        // can reach it through GetConnected.
        m_Connected = pReceivePin;
        hr = SetMediaType(pmt);
        if (SUCCEEDED(hr)) {
            hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
            if (SUCCEEDED(hr)) {
                hr = CompleteConnect(pReceivePin);
                if (SUCCEEDED(hr)) return hr;
                // The peer has already completed its half, and Disconnect undoes one side only, so
                // the peer has to be told separately.
                pReceivePin->Disconnect();
            }
        }
    } else if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) {
        hr = VFW_E_TYPE_NOT_ACCEPTED;
    }
    // A refused type arrives here with m_Connected still null, so nothing is released. Otherwise
    // the pointer is cleared before BreakConnect, unlike in DisconnectInternal, so an override
    // cannot count on GetConnected here.
    IPin* pPeer = m_Connected.exchange(nullptr);
    if (pPeer != nullptr) pPeer->Release();
    BreakConnect();
    return hr;
}

// The receiving half of AttemptConnection: it does not call ReceiveConnection in turn, and on
// failure it cleans up this side alone, leaving the connector to undo its own.
STDMETHODIMP CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    if (pConnector == nullptr || pmt == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    const CMediaType type(*pmt);
    hr = CheckMediaType(&type);
    if (hr != S_OK) {
        BreakConnect();
        if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) hr = VFW_E_TYPE_NOT_ACCEPTED;
        return hr;
    }
    pConnector->AddRef();
    m_Connected = pConnector;
    hr = SetMediaType(&type);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(pConnector);
        if (SUCCEEDED(hr)) return S_OK;
    }
    IPin* pPeer = m_Connected.exchange(nullptr);
    if (pPeer != nullptr) pPeer->Release();
    BreakConnect();
    return hr;
}

STDMETHODIMP CBasePin::Disconnect() {
    CAutoLock lock(m_pLock);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    return DisconnectInternal();
}

HRESULT CBasePin::DisconnectInternal() {
    if (!IsConnected()) return S_FALSE;
    const HRESULT hr = BreakConnect();
    // If BreakConnect fails, the pin stays connected and keeps its reference on the peer.
    if (FAILED(hr)) return hr;
    IPin* pPeer = m_Connected.exchange(nullptr);
    if (pPeer != nullptr) pPeer->Release();
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pPin) {
    if (pPin == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    IPin* pPeer = m_Connected.load();
    *pPin = pPeer;
    if (pPeer == nullptr) return VFW_E_NOT_CONNECTED;
    pPeer->AddRef();
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (!IsConnected()) {
        *pmt = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &m_mt);
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
    if (pInfo == nullptr) return E_POINTER;
    pInfo->pFilter = static_cast<IBaseFilter*>(m_pFilter);
    pInfo->pFilter->AddRef();
    // Cut to MAX_PIN_NAME - 1 characters to leave room for the terminator; QueryId gives the name
    // in full.
    const size_t n = m_name.size() < static_cast<size_t>(MAX_PIN_NAME - 1) ? m_name.size() : MAX_PIN_NAME - 1;
    m_name.copy(pInfo->achName, n);
    pInfo->achName[n] = L'\0';
    pInfo->dir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
    if (pPinDir == nullptr) return E_POINTER;
    *pPinDir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR* Id) {
    if (Id == nullptr) return E_POINTER;
    // The block is task memory, which the caller frees with CoTaskMemFree. A two-character name
    // needs three WCHARs, terminator included.
    const size_t bytes = (m_name.size() + 1) * sizeof(WCHAR);
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*Id == nullptr) return E_OUTOFMEMORY;
    m_name.copy(*Id, m_name.size());
    (*Id)[m_name.size()] = L'\0';
    return S_OK;
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) return E_POINTER;
    const CMediaType type(*pmt);
    const HRESULT hr = CheckMediaType(&type);
    // A failure code counts as a refusal here, not as an error of the call, so it becomes S_FALSE;
    // success codes pass unchanged.
    return FAILED(hr) ? S_FALSE : hr;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    if (ppEnum == nullptr) return E_POINTER;
    auto* pEnum = new CEnumMediaTypes(this);
    return GetInterface(static_cast<IEnumMediaTypes*>(pEnum), reinterpret_cast<void**>(ppEnum));
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin** apPin, ULONG* nPin) {
    (void)apPin;
    (void)nPin;
    return E_NOTIMPL;
}

STDMETHODIMP CBasePin::EndOfStream() { return S_OK; }

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* pmt) {
    if (pmt == nullptr) return E_POINTER;
    return m_mt.Set(*pmt);
}

HRESULT CBasePin::CheckConnect(IPin* pPin) {
    if (pPin == nullptr) return E_POINTER;
    PIN_DIRECTION dir = PINDIR_INPUT;
    const HRESULT hr = pPin->QueryDirection(&dir);
    if (FAILED(hr)) return hr;
    return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }

HRESULT CBasePin::CompleteConnect(IPin* pReceivePin) {
    (void)pReceivePin;
    return S_OK;
}

HRESULT CBasePin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    (void)iPosition;
    (void)pMediaType;
    return E_UNEXPECTED;
}

HRESULT CBasePin::Active() { return S_OK; }

HRESULT CBasePin::Inactive() {
    m_bRunTimeError = false;
    return S_OK;
}

HRESULT CBasePin::Run(REFERENCE_TIME tStart) {
    (void)tStart;
    return S_OK;
}

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin) : CUnknown("media type enumerator", nullptr), m_pPin(pPin) {
    // This reference lands on the filter that owns the pin, so m_pPin stays valid for as long as
    // the enumerator lives.
    m_pPin->AddRef();
}

CEnumMediaTypes::~CEnumMediaTypes() { m_pPin->Release(); }

STDMETHODIMP CEnumMediaTypes::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv != nullptr && riid == IID_IEnumMediaTypes) return GetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) {
    if (ppMediaTypes == nullptr) return E_POINTER;
    if (pcFetched == nullptr && cMediaTypes != 1) return E_INVALIDARG;
    ULONG fetched = 0;
    while (fetched < cMediaTypes) {
        CMediaType type;
        // The test is against S_OK because VFW_S_NO_MORE_ITEMS is a success code, which a FAILED
        // test would let through at the end of the list.
        if (m_pPin->GetMediaType(m_position, &type) != S_OK) break;
        AM_MEDIA_TYPE* pCopy = CreateMediaType(&type);
        // A failed allocation ends the batch before m_position moves, so the next call offers the
        // same type again.
        if (pCopy == nullptr) break;
        ++m_position;
        ppMediaTypes[fetched++] = pCopy;
    }
    if (pcFetched != nullptr) *pcFetched = fetched;
    // With 2 proposals, Next(3) from the start fetches 2 and returns S_FALSE; the call after that
    // fetches 0.
    return fetched == cMediaTypes ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes) {
    for (ULONG i = 0; i < cMediaTypes; ++i) {
        CMediaType type;
        // Unlike CEnumPins::Skip, this moves as far as it can: from 0 with 2 proposals, Skip(5)
        // stops at position 2 and returns S_FALSE.
        if (m_pPin->GetMediaType(m_position, &type) != S_OK) return S_FALSE;
        ++m_position;
    }
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Reset() {
    m_position = 0;
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
    if (ppEnum == nullptr) return E_POINTER;
    auto* pEnum = new CEnumMediaTypes(m_pPin);
    pEnum->m_position = m_position;
    return GetInterface(static_cast<IEnumMediaTypes*>(pEnum), reinterpret_cast<void**>(ppEnum));
}

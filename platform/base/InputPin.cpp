/*
 * Implements the receiving end of a pin connection: agreeing on an allocator, deciding whether a
 * sample may enter, and reporting the end of the stream. CheckStreaming is the common gate for
 * Receive and for the rendered pin's EndOfStream, and it depends on the flushing and run-time
 * error flags that the flush calls and Inactive reset. CRenderedInputPin adds two latches, so that
 * a stream which ends while paused is reported once the filter runs, and is reported once.
 */
#include "platform/base/InputPin.h"

#include "platform/base/BaseFilter.h"
#include "platform/base/MediaErrors.h"
#include "platform/base/MediaSample.h"

CBaseInputPin::CBaseInputPin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                             LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
    if (m_pAllocator != nullptr) m_pAllocator->Release();
}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv != nullptr && riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    if (ppAllocator == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    // Created on first request and kept, so later calls give the same allocator until
    // NotifyAllocator replaces it or BreakConnect drops it. The pin keeps one reference and the
    // caller gets another.
    if (m_pAllocator == nullptr) {
        const HRESULT hr = CreateMemoryAllocator(&m_pAllocator);
        if (FAILED(hr)) {
            *ppAllocator = nullptr;
            return hr;
        }
    }
    m_pAllocator->AddRef();
    *ppAllocator = m_pAllocator;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    if (pAllocator == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    // AddRef comes before Release because the peer may pass the allocator the pin already holds;
    // the other order could destroy it in between.
    pAllocator->AddRef();
    if (m_pAllocator != nullptr) m_pAllocator->Release();
    m_pAllocator = pAllocator;
    m_bReadOnly = bReadOnly;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
    (void)pProps;
    return E_NOTIMPL;
}

// Callers must compare the result with S_OK: S_FALSE during a flush passes SUCCEEDED, yet the
// sample must be dropped. Flushing is tested before the error flag, so a flushing pin answers
// S_FALSE even after an error.
HRESULT CBaseInputPin::CheckStreaming() {
    if (!IsConnected()) return VFW_E_NOT_CONNECTED;
    if (IsStopped()) return VFW_E_WRONG_STATE;
    if (m_bFlushing.load()) return S_FALSE;
    if (m_bRunTimeError.load()) return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::Receive(IMediaSample* pSample) {
    if (pSample == nullptr) return E_POINTER;
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    AM_MEDIA_TYPE* pmt = nullptr;
    if (pSample->GetMediaType(&pmt) == S_OK && pmt != nullptr) {
        const CMediaType type(*pmt);
        DeleteMediaType(pmt);
        hr = CheckMediaType(&type);
        if (hr != S_OK) {
            // Set before EndOfStream, so that CRenderedInputPin's version is turned away by
            // CheckStreaming and raises no EC_COMPLETE beside the EC_ERRORABORT below. Later
            // samples are refused until EndFlush or Inactive clears the flag.
            m_bRunTimeError = true;
            EndOfStream();
            m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
            return VFW_E_INVALIDMEDIATYPE;
        }
    }
    return S_OK;
}

STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) {
    if (pSamples == nullptr || nSamplesProcessed == nullptr) return E_POINTER;
    HRESULT hr = S_OK;
    *nSamplesProcessed = 0;
    // The count of accepted samples doubles as the index of the next one. If the third of five is
    // refused, *nSamplesProcessed is 2 and the refusal's code is returned; with nSamples of zero
    // the result is S_OK.
    while (nSamples-- > 0) {
        hr = Receive(pSamples[*nSamplesProcessed]);
        if (hr != S_OK) break;
        ++*nSamplesProcessed;
    }
    return hr;
}

// Answers S_FALSE (will not block) only when there is at least one connected output and each
// downstream input says S_FALSE too. Two peers answering S_FALSE and S_OK give S_OK, as does a
// filter with no connected output.
STDMETHODIMP CBaseInputPin::ReceiveCanBlock() {
    int outputs = 0;
    const int count = m_pFilter->GetPinCount();
    for (int i = 0; i < count; ++i) {
        CBasePin* pPin = m_pFilter->GetPin(i);
        if (pPin == nullptr) break;
        PIN_DIRECTION dir = PINDIR_INPUT;
        if (FAILED(pPin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) continue;
        IPin* pPeer = nullptr;
        if (FAILED(pPin->ConnectedTo(&pPeer)) || pPeer == nullptr) continue;
        ++outputs;
        IMemInputPin* pInput = nullptr;
        const HRESULT hrQuery = pPeer->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&pInput));
        pPeer->Release();
        if (FAILED(hrQuery) || pInput == nullptr) return S_OK;  // unknown: assume it may block
        const HRESULT hr = pInput->ReceiveCanBlock();
        pInput->Release();
        if (hr != S_FALSE) return S_OK;
    }
    return outputs == 0 ? S_OK : S_FALSE;
}

STDMETHODIMP CBaseInputPin::BeginFlush() {
    CAutoLock lock(m_pLock);
    m_bFlushing = true;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush() {
    CAutoLock lock(m_pLock);
    m_bFlushing = false;
    m_bRunTimeError = false;
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
    if (m_pAllocator != nullptr) {
        // The connection's buffers go with it; a stopped filter has decommitted them already.
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
    m_bRunTimeError = false;
    if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
    m_bFlushing = false;
    // Decommitting also makes an upstream thread that is waiting in GetBuffer return with an
    // error, so that stopping does not hang on it.
    return m_pAllocator->Decommit();
}

CRenderedInputPin::CRenderedInputPin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                                     LPCWSTR pName)
    : CBaseInputPin(pObjectName, pFilter, pLock, phr, pName) {}

STDMETHODIMP CRenderedInputPin::EndOfStream() {
    const HRESULT hr = CheckStreaming();
    // The exchange lets just the first end-of-stream through. If the filter is paused, the latch
    // stays set and Run raises the completion later; state starts as stopped, so a GetState that
    // leaves it unset raises nothing.
    if (hr == S_OK && !m_bAtEndOfStream.exchange(true)) {
        FILTER_STATE state = State_Stopped;
        m_pFilter->GetState(0, &state);
        if (state == State_Running) DoCompleteHandling();
    }
    return hr;
}

// Data after a flush is a new stream with its own end, so both latches are reopened; otherwise its
// EC_COMPLETE would be swallowed.
STDMETHODIMP CRenderedInputPin::EndFlush() {
    CAutoLock lock(m_pLock);
    m_bAtEndOfStream = false;
    m_bCompleteNotified = false;
    return CBaseInputPin::EndFlush();
}

HRESULT CRenderedInputPin::Active() {
    m_bAtEndOfStream = false;
    m_bCompleteNotified = false;
    return CBaseInputPin::Active();
}

HRESULT CRenderedInputPin::Run(REFERENCE_TIME tStart) {
    (void)tStart;
    if (m_bAtEndOfStream.load()) DoCompleteHandling();
    return S_OK;
}

// Reached from EndOfStream while running and from Run after a pause. The exchange keeps a pause
// and second Run after the end from sending EC_COMPLETE again.
void CRenderedInputPin::DoCompleteHandling() {
    if (!m_bCompleteNotified.exchange(true)) m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, 0);
}

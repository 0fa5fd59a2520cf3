#include "filter/SectionInputPin.h"

#include <new>

#include "filter/SectionFilter.h"
#include "forwarding/ServiceInfoForwarder.h"
#include "platform/base/MediaErrors.h"
#include "platform/base/MediaTypes.h"

CSectionInputPin::CSectionInputPin(CSectionFilter* pFilter, CCritSec* pFilterLock, CCritSec* pReceiveLock,
                                   HRESULT* phr)
    : CRenderedInputPin(nullptr, pFilter, pFilterLock, phr, L"Input"),
      CTableStore(pReceiveLock, this),
      m_pSectionFilter(pFilter) {}

CSectionInputPin::~CSectionInputPin() {
    ClearAllTables();
    DetachHost();
}

HRESULT CSectionInputPin::CheckMediaType(const CMediaType* pmt) {
    if (pmt != nullptr && (pmt->majortype == MEDIATYPE_MPEG2_SECTIONS ||
                           pmt->majortype == MEDIATYPE_MPEG2_SECTIONS_ALTERNATIVE))
        return S_OK;
    return VFW_E_INVALIDMEDIATYPE;
}

HRESULT CSectionInputPin::BreakConnect() {
    ClearAllTables();
    return CRenderedInputPin::BreakConnect();
}

STDMETHODIMP CSectionInputPin::Receive(IMediaSample* pSample) {
    HRESULT hr = CRenderedInputPin::Receive(pSample);
    if (hr != S_OK) return hr;
    BYTE* pBuffer = nullptr;
    hr = pSample->GetPointer(&pBuffer);
    if (FAILED(hr)) return hr;
    ProcessSection(pBuffer, pSample->GetActualDataLength());
    return hr;
}

STDMETHODIMP CSectionInputPin::EndOfStream() {
    CAutoLock lock(GetReceiveLock());
    return CRenderedInputPin::EndOfStream();
}

IMPEG2PIDMap* CSectionInputPin::GetUpstreamPidMap() {
    // The peer is read without the filter lock: handlers run here with the receive lock
    // held, and a disconnection holds the filter lock while it empties the store.
    IPin* pPeer = GetConnected();
    if (pPeer == nullptr) return nullptr;
    IMPEG2PIDMap* pMap = nullptr;
    if (FAILED(pPeer->QueryInterface(IID_IMPEG2PIDMap, reinterpret_cast<void**>(&pMap)))) return nullptr;
    return pMap;
}

HRESULT CSectionInputPin::MapSectionPid(WORD pid) {
    IMPEG2PIDMap* pMap = GetUpstreamPidMap();
    if (pMap == nullptr) return E_FAIL;
    ULONG pids[1] = {pid};
    const HRESULT hr = pMap->MapPID(1, pids, MEDIA_MPEG2_PSI);
    pMap->Release();
    return hr;
}

HRESULT CSectionInputPin::UnmapSectionPid(WORD pid) {
    IMPEG2PIDMap* pMap = GetUpstreamPidMap();
    if (pMap == nullptr) return E_FAIL;
    ULONG pids[1] = {pid};
    const HRESULT hr = pMap->UnmapPID(1, pids);
    pMap->Release();
    return hr;
}

void CSectionInputPin::NotifyFilterEvent(LONG code, LONG_PTR param1) {
    m_pSectionFilter->NotifyEvent(code, param1,
                                  reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(m_pSectionFilter)));
}

ISectionForwarder* CSectionInputPin::CreateForwarder() {
    return new (std::nothrow) CServiceInfoForwarder(m_pSectionFilter);
}

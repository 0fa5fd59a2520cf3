#include "filter/SectionFilter.h"

#include <new>
#include <string>

#include "filter/AtscDvbQueries.h"
#include "filter/PsiQueries.h"
#include "platform/base/ComRuntime.h"

CUnknown* CSectionFilter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    CSectionFilter* pFilter = new (std::nothrow) CSectionFilter(pUnk, phr);
    if (pFilter == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
    return pFilter;
}

CSectionFilter::CSectionFilter(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(nullptr, pUnk, &m_filterLock, CLSID_SectionFilter) {
    m_pInputPin = new (std::nothrow) CSectionInputPin(this, &m_filterLock, &m_receiveLock, phr);
    if (m_pInputPin == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
}

CSectionFilter::~CSectionFilter() { delete m_pInputPin; }

STDMETHODIMP CSectionFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IPsiTableInfo) return GetInterface(static_cast<IPsiTableInfo*>(this), ppv);
    if (riid == IID_IAtscTableInfo) return GetInterface(static_cast<IAtscTableInfo*>(this), ppv);
    if (riid == IID_IDvbTableInfo) return GetInterface(static_cast<IDvbTableInfo*>(this), ppv);
    if (riid == IID_ISectionFilterMarker) return GetInterface(static_cast<ISectionFilterMarker*>(this), ppv);
    if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    if (riid == IID_IStoreReadLock) return GetInterface(static_cast<IStoreReadLock*>(this), ppv);
    if (riid == IID_IStoreInspection) return GetInterface(static_cast<IStoreInspection*>(this), ppv);
    if (riid == IID_IDefaultCharacterTable) return GetInterface(static_cast<IDefaultCharacterTable*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CSectionFilter::GetPinCount() { return 1; }

CBasePin* CSectionFilter::GetPin(int n) { return n == 0 ? m_pInputPin : nullptr; }

STDMETHODIMP CSectionFilter::GetPages(CAUUID* pPages) {
    if (pPages == nullptr) return E_POINTER;
    constexpr ULONG kCount = sizeof kPropertyPageClsids / sizeof kPropertyPageClsids[0];
    pPages->cElems = kCount;
    pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * kCount));
    if (pPages->pElems == nullptr) return E_OUTOFMEMORY;
    for (ULONG i = 0; i < kCount; ++i) pPages->pElems[i] = kPropertyPageClsids[i];
    return S_OK;
}

template <class Read>
HRESULT CSectionFilter::WithStore(Read read) {
    CAutoLock query(&m_queryLock);
    if (m_pInputPin == nullptr) return E_POINTER;
    CAutoLock receive(&m_receiveLock);
    return read(*m_pInputPin);
}

STDMETHODIMP CSectionFilter::GetTransportStreamId(WORD* p) {
    return WithStore([&](CTableStore& s) { return psi_queries::GetTransportStreamId(s, p); });
}
STDMETHODIMP CSectionFilter::GetPatVersion(BYTE* p) {
    return WithStore([&](CTableStore& s) { return psi_queries::GetPatVersion(s, p); });
}
STDMETHODIMP CSectionFilter::GetProgramCount(DWORD* p) {
    return WithStore([&](CTableStore& s) { return psi_queries::GetProgramCount(s, p); });
}
STDMETHODIMP CSectionFilter::GetProgramNumberAt(DWORD index, WORD* p) {
    return WithStore([&](CTableStore& s) { return psi_queries::GetProgramNumberAt(s, index, p); });
}
STDMETHODIMP CSectionFilter::GetPmtPidAt(DWORD index, WORD* p) {
    return WithStore([&](CTableStore& s) { return psi_queries::GetPmtPidAt(s, index, p); });
}
STDMETHODIMP CSectionFilter::GetPmtPidOfProgram(WORD program, WORD* p) {
    return WithStore([&](CTableStore& s) { return psi_queries::GetPmtPidOfProgram(s, program, p); });
}
STDMETHODIMP CSectionFilter::GetPmtVersion(WORD program, BYTE* p) {
    return WithStore([&](CTableStore& s) { return psi_queries::GetPmtVersion(s, program, p); });
}
STDMETHODIMP CSectionFilter::GetPcrPid(WORD program, WORD* p) {
    return WithStore([&](CTableStore& s) { return psi_queries::GetPcrPid(s, program, p); });
}
STDMETHODIMP CSectionFilter::GetStreamCount(WORD program, WORD* p) {
    return WithStore([&](CTableStore& s) { return psi_queries::GetStreamCount(s, program, p); });
}
STDMETHODIMP CSectionFilter::GetStreamTypeAt(WORD program, DWORD index, BYTE* p) {
    return WithStore([&](CTableStore& s) { return psi_queries::GetStreamTypeAt(s, program, index, p); });
}
STDMETHODIMP CSectionFilter::GetElementaryPidAt(WORD program, DWORD index, WORD* p) {
    return WithStore([&](CTableStore& s) { return psi_queries::GetElementaryPidAt(s, program, index, p); });
}
STDMETHODIMP CSectionFilter::GetStreamLanguageAt(WORD program, DWORD index, char* p) {
    return WithStore([&](CTableStore& s) { return psi_queries::GetStreamLanguageAt(s, program, index, p); });
}
STDMETHODIMP CSectionFilter::Reserved1(DWORD, DWORD, DWORD) {
    CAutoLock query(&m_queryLock);
    return E_NOTIMPL;
}
STDMETHODIMP CSectionFilter::Reserved2(DWORD, DWORD, DWORD) {
    CAutoLock query(&m_queryLock);
    return E_NOTIMPL;
}
STDMETHODIMP CSectionFilter::Reserved3(DWORD, DWORD, DWORD) {
    CAutoLock query(&m_queryLock);
    return E_NOTIMPL;
}
STDMETHODIMP CSectionFilter::GetTable(WORD tableId, void** pp) {
    if (pp == nullptr) return E_INVALIDARG;
    *pp = nullptr;
    return WithStore([&](CTableStore& s) { return psi_queries::GetTable(s, tableId, pp); });
}

STDMETHODIMP CSectionFilter::GetMgtVersion(BYTE* p) {
    return WithStore([&](CTableStore& s) { return atsc_dvb_queries::GetMgtVersion(s, p); });
}
STDMETHODIMP CSectionFilter::GetMgtTableCount(WORD* p) {
    return WithStore([&](CTableStore& s) { return atsc_dvb_queries::GetMgtTableCount(s, p); });
}
STDMETHODIMP CSectionFilter::GetMgtTableInfo(DWORD index, WORD* pTableType, WORD* pTableTypePid,
                                             BYTE* pTableTypeVersion, DWORD* pNumberBytes) {
    return WithStore([&](CTableStore& s) {
        return atsc_dvb_queries::GetMgtTableInfo(s, index, pTableType, pTableTypePid, pTableTypeVersion, pNumberBytes);
    });
}
STDMETHODIMP CSectionFilter::GetVctList(WORD tableId, void** pp) {
    if (pp == nullptr) return E_INVALIDARG;
    return WithStore([&](CTableStore& s) { return atsc_dvb_queries::GetVctList(s, tableId, pp); });
}
STDMETHODIMP CSectionFilter::ResetAtsc(DWORD) {
    return WithStore([](CTableStore& s) { return atsc_dvb_queries::ResetAtsc(s); });
}
STDMETHODIMP CSectionFilter::GetCurrentAtscEvent(WORD sourceId, void** pp) {
    if (pp == nullptr) return E_INVALIDARG;
    return WithStore([&](CTableStore& s) { return atsc_dvb_queries::GetCurrentAtscEvent(s, sourceId, pp); });
}

STDMETHODIMP CSectionFilter::GetNitList(WORD tableId, void** pp) {
    if (pp == nullptr) return E_INVALIDARG;
    return WithStore([&](CTableStore& s) { return atsc_dvb_queries::GetNitList(s, tableId, pp); });
}
STDMETHODIMP CSectionFilter::GetSdtList(WORD tableId, DWORD, void** pp) {
    if (pp == nullptr) return E_INVALIDARG;
    return WithStore([&](CTableStore& s) { return atsc_dvb_queries::GetSdtList(s, tableId, pp); });
}
STDMETHODIMP CSectionFilter::GetSdtCount(WORD tableId, DWORD* p) {
    if (p == nullptr) return E_INVALIDARG;
    return WithStore([&](CTableStore& s) { return atsc_dvb_queries::GetSdtCount(s, tableId, p); });
}
STDMETHODIMP CSectionFilter::ResetDvb(DWORD) {
    return WithStore([](CTableStore& s) { return atsc_dvb_queries::ResetDvb(s); });
}
STDMETHODIMP CSectionFilter::GetCurrentDvbEvent(WORD serviceId, void** pp) {
    if (pp == nullptr) return E_INVALIDARG;
    return WithStore([&](CTableStore& s) { return atsc_dvb_queries::GetCurrentDvbEvent(s, serviceId, pp); });
}

STDMETHODIMP_(void) CSectionFilter::LockStore() {
    m_queryLock.Lock();
    m_receiveLock.Lock();
}

STDMETHODIMP_(void) CSectionFilter::UnlockStore() {
    m_receiveLock.Unlock();
    m_queryLock.Unlock();
}

STDMETHODIMP CSectionFilter::GetIntakeStatistics(SIntakeStatistics* pStatistics) {
    if (pStatistics == nullptr) return E_POINTER;
    if (m_pInputPin == nullptr) return E_POINTER;
    *pStatistics = m_pInputPin->GetIntakeCounts();
    return S_OK;
}

STDMETHODIMP CSectionFilter::GetStoreList(DWORD list, void** ppList) {
    if (ppList == nullptr) return E_INVALIDARG;
    return WithStore([&](CTableStore& s) {
        if (list >= static_cast<DWORD>(kTableListCount)) return E_INVALIDARG;
        *ppList = s.GetListVector(static_cast<ETableList>(list));
        return S_OK;
    });
}

STDMETHODIMP CSectionFilter::GetMappedPids(DWORD family, WORD* pPids, DWORD cMax, DWORD* pCount) {
    if (pCount == nullptr || (pPids == nullptr && cMax != 0)) return E_INVALIDARG;
    return WithStore([&](CTableStore& s) {
        if (family > kCaPids) return E_INVALIDARG;
        const std::vector<WORD>& pids = s.GetPidList(static_cast<EPidFamily>(family));
        *pCount = static_cast<DWORD>(pids.size());
        for (DWORD i = 0; i < cMax && i < pids.size(); ++i) pPids[i] = pids[i];
        return S_OK;
    });
}

STDMETHODIMP CSectionFilter::SetDefaultCharacterTable(LPCWSTR pName) {
    std::string name;
    for (LPCWSTR p = pName; p != nullptr && *p != 0; ++p) {
        if (*p > 0x7F || name.size() >= kDefaultCharacterTableNameSize) return E_INVALIDARG;
        name.push_back(static_cast<char>(*p));
    }
    SDefaultTable table;
    if (!DefaultTableByName(name, table)) return E_INVALIDARG;
    return WithStore([&](CTableStore& s) {
        s.SetDefaultTable(table);
        return S_OK;
    });
}

STDMETHODIMP CSectionFilter::GetDefaultCharacterTable(LPWSTR pName, DWORD cchName) {
    if (pName == nullptr) return E_POINTER;
    std::string name;
    const HRESULT hr = WithStore([&](CTableStore& s) {
        name = DefaultTableName(s.GetDefaultTable());
        return S_OK;
    });
    if (FAILED(hr)) return hr;
    if (name.size() >= cchName) return E_INVALIDARG;
    for (size_t i = 0; i < name.size(); ++i) pName[i] = static_cast<WCHAR>(name[i]);
    pName[name.size()] = 0;
    return S_OK;
}

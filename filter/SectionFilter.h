#pragma once
// The section filter: a sink with one input pin, "Input", that keeps the newest version
// of every section it receives and serves them through the table query interfaces.

#include "filter/SectionInputPin.h"
#include "include/kestrival/Classes.h"
#include "include/kestrival/StoreInspection.h"
#include "include/kestrival/StoreReadGuard.h"
#include "include/kestrival/TableInfo.h"
#include "include/kestrival/TextOptions.h"
#include "platform/base/BaseFilter.h"
#include "platform/base/CritSec.h"
#include "platform/base/PropertyPageList.h"

class CSectionFilter : public CBaseFilter,
                       public IPsiTableInfo,
                       public IAtscTableInfo,
                       public IDvbTableInfo,
                       public ISectionFilterMarker,
                       public ISpecifyPropertyPages,
                       public IStoreReadLock,
                       public IStoreInspection,
                       public IDefaultCharacterTable {
public:
    // The class factory's creation function: null when the filter cannot be allocated.
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    CSectionFilter(LPUNKNOWN pUnk, HRESULT* phr);
    ~CSectionFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pPages) override;

    // IPsiTableInfo
    STDMETHODIMP GetTransportStreamId(WORD* pTransportStreamId) override;
    STDMETHODIMP GetPatVersion(BYTE* pVersion) override;
    STDMETHODIMP GetProgramCount(DWORD* pCount) override;
    STDMETHODIMP GetProgramNumberAt(DWORD index, WORD* pProgramNumber) override;
    STDMETHODIMP GetPmtPidAt(DWORD index, WORD* pPid) override;
    STDMETHODIMP GetPmtPidOfProgram(WORD programNumber, WORD* pPid) override;
    STDMETHODIMP GetPmtVersion(WORD programNumber, BYTE* pVersion) override;
    STDMETHODIMP GetPcrPid(WORD programNumber, WORD* pPid) override;
    STDMETHODIMP GetStreamCount(WORD programNumber, WORD* pCount) override;
    STDMETHODIMP GetStreamTypeAt(WORD programNumber, DWORD index, BYTE* pStreamType) override;
    STDMETHODIMP GetElementaryPidAt(WORD programNumber, DWORD index, WORD* pPid) override;
    STDMETHODIMP GetStreamLanguageAt(WORD programNumber, DWORD index, char* pLanguage) override;
    STDMETHODIMP Reserved1(DWORD, DWORD, DWORD) override;
    STDMETHODIMP Reserved2(DWORD, DWORD, DWORD) override;
    STDMETHODIMP Reserved3(DWORD, DWORD, DWORD) override;
    STDMETHODIMP GetTable(WORD tableId, void** ppList) override;

    // IAtscTableInfo
    STDMETHODIMP GetMgtVersion(BYTE* pVersion) override;
    STDMETHODIMP GetMgtTableCount(WORD* pCount) override;
    STDMETHODIMP GetMgtTableInfo(DWORD index, WORD* pTableType, WORD* pTableTypePid, BYTE* pTableTypeVersion,
                                 DWORD* pNumberBytes) override;
    STDMETHODIMP GetVctList(WORD tableId, void** ppList) override;
    STDMETHODIMP ResetAtsc(DWORD unused) override;
    STDMETHODIMP GetCurrentAtscEvent(WORD sourceId, void** ppEvent) override;

    // IDvbTableInfo
    STDMETHODIMP GetNitList(WORD tableId, void** ppList) override;
    STDMETHODIMP GetSdtList(WORD tableId, DWORD unused, void** ppList) override;
    STDMETHODIMP GetSdtCount(WORD tableId, DWORD* pCount) override;
    STDMETHODIMP ResetDvb(DWORD unused) override;
    STDMETHODIMP GetCurrentDvbEvent(WORD serviceId, void** ppEvent) override;

    // IStoreReadLock
    STDMETHODIMP_(void) LockStore() override;
    STDMETHODIMP_(void) UnlockStore() override;

    // IStoreInspection
    STDMETHODIMP GetIntakeStatistics(SIntakeStatistics* pStatistics) override;
    STDMETHODIMP GetStoreList(DWORD list, void** ppList) override;
    STDMETHODIMP GetMappedPids(DWORD family, WORD* pPids, DWORD cMax, DWORD* pCount) override;

    // IDefaultCharacterTable
    STDMETHODIMP SetDefaultCharacterTable(LPCWSTR pName) override;
    STDMETHODIMP GetDefaultCharacterTable(LPWSTR pName, DWORD cchName) override;

    // The pin, for the module's own code; null when it could not be made.
    CSectionInputPin* GetInputPin() const { return m_pInputPin; }

private:
    // Runs a read of the store with the query lock and then the receive lock held; E_POINTER
    // when the filter has no pin.
    template <class Read>
    HRESULT WithStore(Read read);

    CCritSec m_filterLock;
    CCritSec m_receiveLock;
    CCritSec m_queryLock;
    CSectionInputPin* m_pInputPin = nullptr;
};

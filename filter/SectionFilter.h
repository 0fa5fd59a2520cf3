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
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // ISpecifyPropertyPages
    HRESULT GetPages(CAUUID* pPages) override;

    // IPsiTableInfo
    HRESULT GetTransportStreamId(WORD* pTransportStreamId) override;
    HRESULT GetPatVersion(BYTE* pVersion) override;
    HRESULT GetProgramCount(DWORD* pCount) override;
    HRESULT GetProgramNumberAt(DWORD index, WORD* pProgramNumber) override;
    HRESULT GetPmtPidAt(DWORD index, WORD* pPid) override;
    HRESULT GetPmtPidOfProgram(WORD programNumber, WORD* pPid) override;
    HRESULT GetPmtVersion(WORD programNumber, BYTE* pVersion) override;
    HRESULT GetPcrPid(WORD programNumber, WORD* pPid) override;
    HRESULT GetStreamCount(WORD programNumber, WORD* pCount) override;
    HRESULT GetStreamTypeAt(WORD programNumber, DWORD index, BYTE* pStreamType) override;
    HRESULT GetElementaryPidAt(WORD programNumber, DWORD index, WORD* pPid) override;
    HRESULT GetStreamLanguageAt(WORD programNumber, DWORD index, char* pLanguage) override;
    HRESULT Reserved1(DWORD, DWORD, DWORD) override;
    HRESULT Reserved2(DWORD, DWORD, DWORD) override;
    HRESULT Reserved3(DWORD, DWORD, DWORD) override;
    HRESULT GetTable(WORD tableId, void** ppList) override;

    // IAtscTableInfo
    HRESULT GetMgtVersion(BYTE* pVersion) override;
    HRESULT GetMgtTableCount(WORD* pCount) override;
    HRESULT GetMgtTableInfo(DWORD index, WORD* pTableType, WORD* pTableTypePid, BYTE* pTableTypeVersion,
                            DWORD* pNumberBytes) override;
    HRESULT GetVctList(WORD tableId, void** ppList) override;
    HRESULT ResetAtsc(DWORD unused) override;
    HRESULT GetCurrentAtscEvent(WORD sourceId, void** ppEvent) override;

    // IDvbTableInfo
    HRESULT GetNitList(WORD tableId, void** ppList) override;
    HRESULT GetSdtList(WORD tableId, DWORD unused, void** ppList) override;
    HRESULT GetSdtCount(WORD tableId, DWORD* pCount) override;
    HRESULT ResetDvb(DWORD unused) override;
    HRESULT GetCurrentDvbEvent(WORD serviceId, void** ppEvent) override;

    // IStoreReadLock
    void LockStore() override;
    void UnlockStore() override;

    // IStoreInspection
    HRESULT GetIntakeStatistics(SIntakeStatistics* pStatistics) override;
    HRESULT GetStoreList(DWORD list, void** ppList) override;
    HRESULT GetMappedPids(DWORD family, WORD* pPids, DWORD cMax, DWORD* pCount) override;

    // IDefaultCharacterTable
    HRESULT SetDefaultCharacterTable(LPCWSTR pName) override;
    HRESULT GetDefaultCharacterTable(LPWSTR pName, DWORD cchName) override;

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

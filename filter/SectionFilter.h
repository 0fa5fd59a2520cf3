#pragma once
// The section filter: a sink with one input pin, "Input", that keeps the newest version
// of every section it receives and serves them through the table query interfaces.

#include "filter/IntakeStatistics.h"
#include "filter/SectionInputPin.h"
#include "filter/StoreReadGuard.h"
#include "filter/TableInfo.h"
#include "platform/base/BaseFilter.h"
#include "platform/base/CritSec.h"
#include "platform/base/PropertyPageList.h"

inline constexpr CLSID CLSID_SectionFilter = MakeGuid("{82801A43-A5CA-4EC6-9CA5-500E336ECCC9}");

// The twelve property pages, in the order of their factory templates.
inline constexpr CLSID kPropertyPageClsids[12] = {
    MakeGuid("{471D8A95-1B81-4F85-9C7B-F62EA20EACE4}"), MakeGuid("{AC7435FE-D8C0-419A-871E-E860A1EA9835}"),
    MakeGuid("{525D356D-E567-4D12-8674-A24E249744A9}"), MakeGuid("{79BFD36A-6381-417F-BECB-D594B98BE1D0}"),
    MakeGuid("{7AA2A118-F9D2-4C22-A6F7-E3D728B59A80}"), MakeGuid("{9214CB0D-C49C-488C-A7BB-BD9DBACBBA7F}"),
    MakeGuid("{CC44AB4C-A781-4173-8EE5-C8509E76E012}"), MakeGuid("{D636A8EF-ACF1-43C1-A5CD-EAA0C2183224}"),
    MakeGuid("{9DFFB13A-75AC-499A-A037-9CEAA7F7B35D}"), MakeGuid("{C266861C-0FEF-4DBF-8CAB-44C81D970189}"),
    MakeGuid("{3B2A44B6-F5E9-4744-9BA2-7B6789815BA6}"), MakeGuid("{99524744-CEFE-4FA8-B79D-0EB760B16444}"),
};

class CSectionFilter : public CBaseFilter,
                       public IPsiTableInfo,
                       public IAtscTableInfo,
                       public IDvbTableInfo,
                       public ISectionFilterMarker,
                       public ISpecifyPropertyPages,
                       public IStoreReadLock,
                       public IStoreInspection {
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

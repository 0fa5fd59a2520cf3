#pragma once
// The input pin's table store: section intake, dispatch by table_id, the table lists
// and the PIDs that the stored tables point to. CSectionInputPin is this store on the
// rendered input pin of the filter; tests drive the store directly.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "filter/PinHost.h"
#include "filter/TableList.h"
#include "include/kestrival/Classes.h"
#include "include/kestrival/StoreInspection.h"
#include "platform/base/CritSec.h"
#include "platform/base/Types.h"

// The list ids (ETableList) and PID families (EPidFamily) are those of the in-process
// inspection interface.

class CTableStore {
public:
    // pReceiveLock guards the store; pHost reaches the demultiplexer and the filter's
    // events and may be null (then no PID is ever mapped and no event raised).
    CTableStore(CCritSec* pReceiveLock, ISectionPinHost* pHost);
    virtual ~CTableStore();
    CTableStore(const CTableStore&) = delete;
    CTableStore& operator=(const CTableStore&) = delete;

    // One complete section: S_OK when stored, repeated or consumed, E_FAIL when refused.
    HRESULT ProcessSection(const BYTE* pSection, LONG length);

    HRESULT OnPatSection(const BYTE* pSection, LONG length);
    HRESULT OnCatSection(const BYTE* pSection, LONG length);
    HRESULT OnPmtSection(const BYTE* pSection, LONG length);
    HRESULT OnNitSection(const BYTE* pSection, LONG length);
    HRESULT OnSdtSection(const BYTE* pSection, LONG length);
    HRESULT OnSdtOtherSection(const BYTE* pSection, LONG length);
    HRESULT OnBatSection(const BYTE* pSection, LONG length);
    // One instance per EIT list: p/f actual and other, schedule actual and other.
    template <ETableList List>
    HRESULT OnEitSection(const BYTE* pSection, LONG length);
    HRESULT OnTdtSection(const BYTE* pSection, LONG length);
    HRESULT OnTotSection(const BYTE* pSection, LONG length);
    HRESULT OnSitSection(const BYTE* pSection, LONG length);
    HRESULT OnCaMessageSection(const BYTE* pSection, LONG length);
    HRESULT OnMgtSection(const BYTE* pSection, LONG length);
    HRESULT OnTvctSection(const BYTE* pSection, LONG length);
    HRESULT OnCvctSection(const BYTE* pSection, LONG length);
    HRESULT OnRrtSection(const BYTE* pSection, LONG length);
    HRESULT OnAtscEitSection(const BYTE* pSection, LONG length);
    HRESULT OnEttSection(const BYTE* pSection, LONG length);
    HRESULT OnSttSection(const BYTE* pSection, LONG length);

    HRESULT ClearPsiTables();
    HRESULT ClearAtscTables();
    HRESULT ClearDvbTables();
    HRESULT ClearAllTables();

    // PID control. Called with the receive lock held.
    BOOL IsPmtPidMapped(WORD pid) const { return IsPidMapped(kPmtPids, pid); }
    BOOL IsMgtPidMapped(WORD pid) const { return IsPidMapped(kMgtPids, pid); }
    BOOL IsCaPidMapped(WORD pid) const { return IsPidMapped(kCaPids, pid); }
    BOOL MapPmtPid(WORD pid) { return MapPid(kPmtPids, pid); }
    BOOL MapMgtPid(WORD pid) { return MapPid(kMgtPids, pid); }
    BOOL MapCaPid(WORD pid) { return MapPid(kCaPids, pid); }
    BOOL UnmapPid(WORD pid, EPidFamily family);
    BOOL UnmapPmtPids() { return UnmapPids(kPmtPids); }
    BOOL UnmapMgtPids() { return UnmapPids(kMgtPids); }
    BOOL UnmapCaPids() { return UnmapPids(kCaPids); }

    // Read access to the store; the caller holds the receive lock while it reads.
    const CSectionVector& GetList(ETableList list) const { return Store(list).Sections(); }
    CSectionVector* GetListVector(ETableList list) { return Store(list).Vector(); }
    const std::vector<WORD>& GetPidList(EPidFamily family) const { return PidList(family); }
    bool IsDroppingNextPsiSection() const { return m_bDropNextPsiSection; }
    // The forwarder, once a section has needed it.
    ISectionForwarder* GetForwarder() const { return m_pForwarder.get(); }
    CCritSec* GetReceiveLock() const { return m_pReceiveLock; }
    // Readable from any thread.
    SIntakeStatistics GetIntakeCounts() const {
        return {m_counts.stored.load(), m_counts.repeats.load(), m_counts.consumed.load(), m_counts.dropped.load(),
                m_counts.refused.load()};
    }

protected:
    // From now on nothing reaches the host: for an owner that goes before the store.
    void DetachHost() { m_pHost = nullptr; }

private:
    typedef HRESULT (CTableStore::*Handler)(const BYTE*, LONG);
    struct SDispatchTable;

    CTableList& Store(ETableList list) { return this->*kLists[list]; }
    const CTableList& Store(ETableList list) const { return this->*kLists[list]; }
    std::vector<WORD>& PidList(EPidFamily family) { return this->*kPidLists[family]; }
    const std::vector<WORD>& PidList(EPidFamily family) const { return this->*kPidLists[family]; }

    BOOL IsPidMapped(EPidFamily family, WORD pid) const;
    BOOL MapPid(EPidFamily family, WORD pid);
    BOOL UnmapPids(EPidFamily family);

    // The keyed, versioned store step for a section that passed its checks, with the
    // receive lock held. Section is the class to build; Replaced runs on the stored
    // section of the same key before it goes, Stored on the new one once it is listed.
    template <class Section, class Replaced, class Stored>
    HRESULT StoreKeyed(CTableList& list, const BYTE* pSection, uint64_t key, Replaced replaced, Stored stored);
    template <class Section>
    HRESULT StoreKeyed(CTableList& list, const BYTE* pSection, uint64_t key);
    // The single, always replaced lists: every stored section goes, the new one is listed.
    template <class Section, class Stored>
    HRESULT StoreReplacing(CTableList& list, const BYTE* pSection, Stored stored);

    // The 0x42 gate and the 0x46 routing, which read the store before a handler runs.
    HRESULT OnSdtActualGate(const BYTE* pSection, LONG length);
    HRESULT OnSdtOtherRouting(const BYTE* pSection, LONG length);
    // The forwarder, created on first use; null when it cannot be made.
    ISectionForwarder* Forwarder();

    // The drop-once test of PAT, CAT and PMT, with the receive lock held.
    bool DropPsiSection();
    void MapPmtPidsOfStoredPats();

    static CTableList CTableStore::*const kLists[kTableListCount];
    static std::vector<WORD> CTableStore::*const kPidLists[3];

    CCritSec* m_pReceiveLock;
    ISectionPinHost* m_pHost;
    std::unique_ptr<ISectionForwarder> m_pForwarder;
    struct {
        std::atomic<uint64_t> stored{0}, repeats{0}, consumed{0}, dropped{0}, refused{0};
    } m_counts;
    bool m_bDropNextPsiSection = false;

    CTableList m_patList;
    CTableList m_pmtList;
    CTableList m_catList;
    CTableList m_mgtList;
    CTableList m_sttList;
    CTableList m_rrtList;
    CTableList m_tvctList;
    CTableList m_cvctList;
    CTableList m_atscEitList;
    CTableList m_ettList;
    CTableList m_nitList;
    CTableList m_nitOtherList;
    CTableList m_batList;
    CTableList m_sdtList;
    CTableList m_sdtOtherList;
    CTableList m_eitPfList;
    CTableList m_eitPfOtherList;
    CTableList m_eitScheduleList;
    CTableList m_eitScheduleOtherList;
    CTableList m_tdtList;
    CTableList m_totList;
    CTableList m_sitList;
    CTableList m_ecmList;
    CTableList m_emmList;
    std::vector<WORD> m_pmtPids;
    std::vector<WORD> m_mgtPids;
    std::vector<WORD> m_caPids;
};

#pragma once
// The input pin's table store: section intake, dispatch by table_id, the table lists
// and the PIDs that the stored tables point to. CSectionInputPin is this store on the
// rendered input pin of the filter; tests drive the store directly.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dvb/CharacterTables.h"
#include "filter/PinHost.h"
#include "filter/TableFamilies.h"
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

    // The list that the query interfaces serve for a table_id, or kTableListCount.
    static ETableList ListServedFor(WORD tableId);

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
    // How the texts of the sections decoded from now on read the default character table
    // (dvb/CharacterTables.h). Called with the receive lock held.
    void SetDefaultTable(const SDefaultTable& table) { m_defaultTable = table; }
    const SDefaultTable& GetDefaultTable() const { return m_defaultTable; }
    // Readable from any thread.
    SIntakeStatistics GetIntakeCounts() const {
        return {m_counts.stored.load(), m_counts.repeats.load(), m_counts.consumed.load(), m_counts.dropped.load(),
                m_counts.refused.load()};
    }

protected:
    // From now on nothing reaches the host: for an owner that goes before the store.
    void DetachHost() { m_pHost = nullptr; }

private:

    // A family's row: its public face, then how its sections are taken in. The rows are
    // in filter/TableFamilies.cpp, one per list and in the lists' order.
    enum class EChecks : uint8_t { kNone, kCrc, kCurrentNextCrc };
    enum class ERule : uint8_t {
        kKeyed,        // one section per key, replaced by another version
        kSingle,       // one section, replaced by another version
        kReplaced,     // one section, replaced by every new one
        kInOtherList,  // kept in the list of another family, by that family's row
    };
    enum class EForward : uint8_t { kNone, kSdt, kEit, kTdt };
    enum class EReset : uint8_t { kPsi, kAtsc, kDvb };
    struct SFamilyRow;
    typedef uint64_t (*KeyOf)(const BYTE* pSection);
    typedef std::unique_ptr<CSection> (*Build)(const BYTE* pSection);
    // With the receive lock held: the row that stores the section, or null to refuse it.
    typedef const SFamilyRow* (CTableStore::*Route)(const SFamilyRow& row, const BYTE* pSection);
    typedef void (CTableStore::*Hook)(const CSection& section);
    struct SFamilyRow {
        STableFamily family;
        CTableList CTableStore::*list;
        EChecks checks;
        uint32_t shortest = 0;                     // the shortest section the family can key; 0 for any
        ERule rule;
        KeyOf key = nullptr;                       // kKeyed
        // kKeyed: the key's low byte is section_number and the rest names the sub-table, so
        // that a new version's last_section_number tells which stored sections it ends.
        bool subTables = false;
        ETableList otherList = kTableListCount;    // kInOtherList
        Build build;
        bool dropOnce = false;                     // swallowed once after the PSI tables were cleared
        Route route = nullptr;
        Hook replaced = nullptr;                   // on the stored section before another version replaces it
        Hook stored = nullptr;                     // on the new section once it is listed
        EForward forward = EForward::kNone;        // then passed on to the forwarder
        EReset reset;                              // the clear that empties the list
        bool served = true;                        // the table queries hand the list out
    };
    // By table_id: the row that takes a section in, and the row that the queries serve.
    struct SDispatch {
        const SFamilyRow* intake[256];
        const SFamilyRow* served[256];
    };
    static const SFamilyRow kFamilies[kTableListCount];
    static const SDispatch kDispatch;

    static const SFamilyRow& Row(ETableList list) { return kFamilies[list]; }
    CTableList& Store(ETableList list) { return this->*kFamilies[list].list; }
    const CTableList& Store(ETableList list) const { return this->*kFamilies[list].list; }
    std::vector<WORD>& PidList(EPidFamily family) { return this->*kPidLists[family]; }
    const std::vector<WORD>& PidList(EPidFamily family) const { return this->*kPidLists[family]; }

    BOOL IsPidMapped(EPidFamily family, WORD pid) const;
    BOOL MapPid(EPidFamily family, WORD pid);
    BOOL UnmapPids(EPidFamily family);

    // The checks that a section passes before the receive lock is taken, but its CRC_32.
    static bool AcceptsHeader(const BYTE* pSection, EChecks checks);
    // Takes the receive lock and routes: S_OK when the section is a byte-for-byte copy of
    // the one stored under its key (a repeat, which passed every check when it was
    // stored), E_FAIL when the routing refuses it, S_FALSE when it must go the whole way.
    HRESULT OnStoredCopy(const SFamilyRow& row, const BYTE* pSection, LONG length);
    // The one handler: takes the receive lock, routes, applies the drop-once flag and the
    // family's rule, and runs what follows a new section.
    HRESULT OnSection(const SFamilyRow& row, const BYTE* pSection, LONG length);
    // The keyed and single rules for a section that is no repeat, with the receive lock
    // held: it replaces the stored section of its key, at (or -1 for none).
    HRESULT StoreKeyed(const SFamilyRow& row, const BYTE* pSection, LONG length, uint64_t key, ptrdiff_t at);
    // A new version of a sub-table has no sections above its last_section_number: the
    // stored ones of another version go, with what follows their replacement.
    void RemoveSectionsAbove(const SFamilyRow& row, uint64_t key, uint8_t lastSectionNumber, uint8_t version);
    // The always replaced rule: every stored section goes, the new one is listed.
    HRESULT StoreReplacing(const SFamilyRow& row, const BYTE* pSection);
    void AfterStoring(const SFamilyRow& row, const CSection& section);
    void ClearLists(EReset reset);

    // The families' own steps.
    const SFamilyRow* OnSdtActualGate(const SFamilyRow& row, const BYTE* pSection);
    const SFamilyRow* OnSdtOtherRouting(const SFamilyRow& row, const BYTE* pSection);
    void OnPatReplaced(const CSection& section);
    void OnPatStored(const CSection& section);
    void OnCatStored(const CSection& section);
    void OnPmtStored(const CSection& section);
    void OnMgtReplaced(const CSection& section);
    void OnMgtStored(const CSection& section);

    // The forwarder, created on first use; null when it cannot be made.
    ISectionForwarder* Forwarder();

    // The drop-once test of PAT, CAT and PMT, with the receive lock held.
    bool DropPsiSection() {
        if (!m_bDropNextPsiSection) return false;
        m_bDropNextPsiSection = false;
        m_counts.dropped.fetch_add(1, std::memory_order_relaxed);
        return true;
    }

    static std::vector<WORD> CTableStore::*const kPidLists[3];

    CCritSec* m_pReceiveLock;
    ISectionPinHost* m_pHost;
    std::unique_ptr<ISectionForwarder> m_pForwarder;
    struct {
        std::atomic<uint64_t> stored{0}, repeats{0}, consumed{0}, dropped{0}, refused{0};
    } m_counts;
    SDefaultTable m_defaultTable;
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

#include "filter/TableStore.h"

#include <algorithm>
#include <memory>
#include <new>

#include "atsc/AtscEitSection.h"
#include "atsc/EttSection.h"
#include "atsc/MgtSection.h"
#include "atsc/RrtSection.h"
#include "atsc/SttSection.h"
#include "atsc/VctSections.h"
#include "dvb/BatSection.h"
#include "dvb/CaMessageSection.h"
#include "dvb/EitSection.h"
#include "dvb/NitSection.h"
#include "dvb/SdtSection.h"
#include "dvb/SitSection.h"
#include "dvb/TdtSection.h"
#include "dvb/TotSection.h"
#include "psi/CatSection.h"
#include "psi/MpegDescriptors.h"
#include "psi/PatSection.h"
#include "psi/PmtSection.h"
#include "sections/Crc32.h"

namespace {
constexpr WORD kPatPid = 0x0000;
constexpr WORD kAtscBasePid = 0x1FFB;

// PIDs that start the chain belong to whoever built the graph: never listed, never
// unmapped here.
bool IsChainPid(WORD pid) { return pid == kPatPid || pid == kAtscBasePid; }

enum class EChecks { kNone, kCrc, kCurrentNextCrc };

// The long-form header is 8 bytes and the CRC_32 4 more: a shorter long-form section
// is malformed and never reaches a decoder.
constexpr uint32_t kShortestLongSection = 12;

bool Accept(const BYTE* pSection, LONG length, EChecks checks) {
    switch (checks) {
    case EChecks::kNone:
        return true;
    case EChecks::kCurrentNextCrc:
        if (CSection::ExtentOf(pSection) < kShortestLongSection) return false;
        if ((pSection[5] & 0x01) == 0) return false;
        [[fallthrough]];
    case EChecks::kCrc:
        return CheckSectionCrc(pSection, static_cast<size_t>(length));
    }
    return false;
}

uint8_t VersionOf(const BYTE* pSection) { return (pSection[5] >> 1) & 0x1F; }
uint64_t SectionNumberOf(const BYTE* pSection) { return pSection[6]; }
uint64_t TableIdExtensionOf(const BYTE* pSection) { return (static_cast<uint64_t>(pSection[3]) << 8) | pSection[4]; }
uint64_t U16At(const BYTE* pSection, int offset) {
    return (static_cast<uint64_t>(pSection[offset]) << 8) | pSection[offset + 1];
}

// NIT: table_id, network_id and section_number, so that the NIT of the own network and
// those of other networks do not replace one another.
uint64_t NitKeyOf(const BYTE* p) { return (uint64_t{p[0]} << 24) | (TableIdExtensionOf(p) << 8) | SectionNumberOf(p); }
// SDT other: transport_stream_id, original_network_id and section_number.
uint64_t SdtOtherKeyOf(const BYTE* p) {
    return (TableIdExtensionOf(p) << 24) | (U16At(p, 8) << 8) | SectionNumberOf(p);
}
// BAT: bouquet_id and section_number.
uint64_t BatKeyOf(const BYTE* p) { return (TableIdExtensionOf(p) << 8) | SectionNumberOf(p); }
// EIT: service_id, transport_stream_id, original_network_id and section_number, and in the
// schedule lists the table_id.
uint64_t EitKeyOf(const BYTE* p, bool withTableId) {
    const uint64_t key = (TableIdExtensionOf(p) << 40) | (U16At(p, 8) << 24) | (U16At(p, 10) << 8) | SectionNumberOf(p);
    return withTableId ? key | (uint64_t{p[0]} << 56) : key;
}
// TVCT and CVCT: transport_stream_id and section_number.
uint64_t VctKeyOf(const BYTE* p) { return (TableIdExtensionOf(p) << 8) | SectionNumberOf(p); }
// RRT: rating_region, the low byte of table_id_extension.
uint64_t RrtKeyOf(const BYTE* p) { return p[4]; }
// ATSC EIT: source_id, section_number and num_events_in_section, and the start_time of the
// first event. EIT-0 to EIT-127 of one source share table_id, source_id and section numbers
// and often versions; without the start time the tables of later time slots would pass for
// repeats of the first and be lost.
uint64_t AtscEitKeyOf(const BYTE* p) {
    const uint64_t key = (TableIdExtensionOf(p) << 48) | (SectionNumberOf(p) << 40) | (uint64_t{p[9]} << 32);
    // The first event's start_time is bytes 12 to 15, before the CRC_32 when there is one.
    if (p[9] == 0 || CSection::ExtentOf(p) < 16 + 4) return key;
    return key | (uint64_t{p[12]} << 24) | (uint64_t{p[13]} << 16) | (uint64_t{p[14]} << 8) | p[15];
}
// ETT: the 32-bit ETM_id of bytes 9 to 12.
uint64_t EttKeyOf(const BYTE* p) {
    return (uint64_t{p[9]} << 24) | (uint64_t{p[10]} << 16) | (uint64_t{p[11]} << 8) | p[12];
}
// The shortest ETT that holds an ETM_id before its CRC_32: the long header, protocol_version,
// ETM_id and the CRC.
constexpr uint32_t kShortestEtt = 8 + 1 + 4 + 4;

// The single lists keep one section under one key.
constexpr uint64_t kSingleKey = 0;
}  // namespace

CTableList CTableStore::*const CTableStore::kLists[kTableListCount] = {
    &CTableStore::m_patList,          &CTableStore::m_pmtList,
    &CTableStore::m_catList,          &CTableStore::m_mgtList,
    &CTableStore::m_sttList,          &CTableStore::m_rrtList,
    &CTableStore::m_tvctList,         &CTableStore::m_cvctList,
    &CTableStore::m_atscEitList,      &CTableStore::m_ettList,
    &CTableStore::m_nitList,          &CTableStore::m_nitOtherList,
    &CTableStore::m_batList,          &CTableStore::m_sdtList,
    &CTableStore::m_sdtOtherList,     &CTableStore::m_eitPfList,
    &CTableStore::m_eitPfOtherList,   &CTableStore::m_eitScheduleList,
    &CTableStore::m_eitScheduleOtherList, &CTableStore::m_tdtList,
    &CTableStore::m_totList,          &CTableStore::m_sitList,
    &CTableStore::m_ecmList,          &CTableStore::m_emmList,
};

std::vector<WORD> CTableStore::*const CTableStore::kPidLists[3] = {
    &CTableStore::m_pmtPids, &CTableStore::m_mgtPids, &CTableStore::m_caPids};

// One row per table_id: the handler, and the checks that run before it.
struct CTableStore::SDispatchTable {
    struct SRow {
        Handler handler = nullptr;
        EChecks checks = EChecks::kNone;
        bool consumeOnly = false;  // recognised, read and discarded
    };
    SRow rows[256];

    SDispatchTable() {
        rows[0x00] = {&CTableStore::OnPatSection, EChecks::kCurrentNextCrc};
        rows[0x01] = {&CTableStore::OnCatSection, EChecks::kCurrentNextCrc};
        rows[0x02] = {&CTableStore::OnPmtSection, EChecks::kCurrentNextCrc};
        rows[0x40] = {&CTableStore::OnNitSection, EChecks::kCurrentNextCrc};
        rows[0x41] = {&CTableStore::OnNitSection, EChecks::kCurrentNextCrc};
        rows[0x42] = {&CTableStore::OnSdtActualGate, EChecks::kCurrentNextCrc};
        rows[0x46] = {&CTableStore::OnSdtOtherRouting, EChecks::kCurrentNextCrc};
        rows[0x4A] = {&CTableStore::OnBatSection, EChecks::kCurrentNextCrc};
        rows[0x4E] = {&CTableStore::OnEitSection<kEitPfList>, EChecks::kCurrentNextCrc};
        rows[0x4F] = {&CTableStore::OnEitSection<kEitPfOtherList>, EChecks::kCurrentNextCrc};
        for (int id = 0x50; id <= 0x5F; ++id)
            rows[id] = {&CTableStore::OnEitSection<kEitScheduleList>, EChecks::kCurrentNextCrc};
        for (int id = 0x60; id <= 0x6F; ++id)
            rows[id] = {&CTableStore::OnEitSection<kEitScheduleOtherList>, EChecks::kCurrentNextCrc};
        rows[0x70] = {&CTableStore::OnTdtSection, EChecks::kNone};
        rows[0x72].consumeOnly = true;  // stuffing table
        rows[0x73] = {&CTableStore::OnTotSection, EChecks::kCrc};
        rows[0x7F] = {&CTableStore::OnSitSection, EChecks::kCurrentNextCrc};
        for (int id = 0x80; id <= 0x8F; ++id) rows[id] = {&CTableStore::OnCaMessageSection, EChecks::kNone};
        rows[0xC7] = {&CTableStore::OnMgtSection, EChecks::kCurrentNextCrc};
        rows[0xC8] = {&CTableStore::OnTvctSection, EChecks::kCurrentNextCrc};
        rows[0xC9] = {&CTableStore::OnCvctSection, EChecks::kCurrentNextCrc};
        rows[0xCA] = {&CTableStore::OnRrtSection, EChecks::kCurrentNextCrc};
        rows[0xCB] = {&CTableStore::OnAtscEitSection, EChecks::kCurrentNextCrc};
        rows[0xCC] = {&CTableStore::OnEttSection, EChecks::kCurrentNextCrc};
        rows[0xCD] = {&CTableStore::OnSttSection, EChecks::kCurrentNextCrc};
    }
};

CTableStore::CTableStore(CCritSec* pReceiveLock, ISectionPinHost* pHost)
    : m_pReceiveLock(pReceiveLock), m_pHost(pHost) {}

CTableStore::~CTableStore() { ClearAllTables(); }

HRESULT CTableStore::ProcessSection(const BYTE* pSection, LONG length) {
    // A section is read only within the bytes the sample holds.
    if (pSection == nullptr || length < 3) return E_FAIL;
    if (CSection::ExtentOf(pSection) > static_cast<uint32_t>(length)) return E_FAIL;

    static const SDispatchTable table;
    const SDispatchTable::SRow& row = table.rows[pSection[0]];
    if (row.consumeOnly) {
        m_counts.consumed.fetch_add(1, std::memory_order_relaxed);
        return S_OK;
    }
    if (row.handler == nullptr || !Accept(pSection, length, row.checks)) {
        m_counts.refused.fetch_add(1, std::memory_order_relaxed);
        return E_FAIL;
    }
    HRESULT hr;
    try {
        hr = (this->*row.handler)(pSection, length);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr)) m_counts.refused.fetch_add(1, std::memory_order_relaxed);
    return hr;
}

template <class Section, class Replaced, class Stored>
HRESULT CTableStore::StoreKeyed(CTableList& list, const BYTE* pSection, uint64_t key, Replaced replaced,
                                     Stored stored) {
    const uint8_t version = VersionOf(pSection);
    const ptrdiff_t at = list.Find(key);
    if (at >= 0 && list.VersionAt(static_cast<size_t>(at)) == version) {  // a repeat
        m_counts.repeats.fetch_add(1, std::memory_order_relaxed);
        return S_OK;
    }

    // The new object is built before the old one goes, so that a failed allocation
    // leaves the store as it was.
    std::unique_ptr<Section> fresh;
    try {
        fresh = std::make_unique<Section>(pSection);
        list.Reserve();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (at >= 0) {
        replaced(static_cast<const Section&>(*list.At(static_cast<size_t>(at))));
        list.Destroy(static_cast<size_t>(at));
    }
    const Section& added = *fresh;
    list.Append(std::move(fresh), key, version);
    m_counts.stored.fetch_add(1, std::memory_order_relaxed);
    stored(added);
    return S_OK;
}

template <class Section>
HRESULT CTableStore::StoreKeyed(CTableList& list, const BYTE* pSection, uint64_t key) {
    return StoreKeyed<Section>(list, pSection, key, [](const Section&) {}, [](const Section&) {});
}

template <class Section, class Stored>
HRESULT CTableStore::StoreReplacing(CTableList& list, const BYTE* pSection, Stored stored) {
    std::unique_ptr<Section> fresh;
    try {
        fresh = std::make_unique<Section>(pSection);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    list.Clear();
    const Section& added = *fresh;
    list.Append(std::move(fresh), kSingleKey, 0);  // never compared: short forms carry no version
    m_counts.stored.fetch_add(1, std::memory_order_relaxed);
    stored(added);
    return S_OK;
}

ISectionForwarder* CTableStore::Forwarder() {
    if (m_pForwarder == nullptr && m_pHost != nullptr) m_pForwarder.reset(m_pHost->CreateForwarder());
    return m_pForwarder.get();
}

bool CTableStore::DropPsiSection() {
    if (!m_bDropNextPsiSection) return false;
    m_bDropNextPsiSection = false;
    m_counts.dropped.fetch_add(1, std::memory_order_relaxed);
    return true;
}

HRESULT CTableStore::OnPatSection(const BYTE* pSection, LONG) {
    CAutoLock lock(m_pReceiveLock);
    if (DropPsiSection()) return S_OK;
    return StoreKeyed<CPatSection>(
        m_patList, pSection, SectionNumberOf(pSection),
        [this](const CPatSection& old) {
            for (const CPatEntry* entry : old.GetProgramEntries()) UnmapPid(entry->GetPid(), kPmtPids);
        },
        [this](const CPatSection&) { MapPmtPidsOfStoredPats(); });
}

void CTableStore::MapPmtPidsOfStoredPats() {
    for (const CSection* section : m_patList.Sections())
        for (const CPatEntry* entry : static_cast<const CPatSection*>(section)->GetProgramEntries())
            if (!IsPmtPidMapped(entry->GetPid())) MapPmtPid(entry->GetPid());
}

HRESULT CTableStore::OnCatSection(const BYTE* pSection, LONG) {
    CAutoLock lock(m_pReceiveLock);
    if (DropPsiSection()) return S_OK;
    return StoreKeyed<CCatSection>(
        m_catList, pSection, SectionNumberOf(pSection), [](const CCatSection&) {},
        [this](const CCatSection& cat) {
            if (const auto* ca = FindFirst<CCaDescriptor>(cat)) {
                WORD pid = ca->GetCaPid();
                if (!IsCaPidMapped(pid)) MapCaPid(pid);
            }
        });
}

HRESULT CTableStore::OnPmtSection(const BYTE* pSection, LONG) {
    CAutoLock lock(m_pReceiveLock);
    if (DropPsiSection()) return S_OK;
    return StoreKeyed<CPmtSection>(
        m_pmtList, pSection, TableIdExtensionOf(pSection), [](const CPmtSection&) {},
        [this](const CPmtSection& pmt) {
            if (m_pHost) m_pHost->NotifyFilterEvent(EC_TABLE_RECEIVED, 0x20000 + pmt.GetTableIdExtension());
        });
}

HRESULT CTableStore::OnNitSection(const BYTE* pSection, LONG) {
    CAutoLock lock(m_pReceiveLock);
    return StoreKeyed<CNitSection>(m_nitList, pSection, NitKeyOf(pSection));
}

HRESULT CTableStore::OnSdtActualGate(const BYTE* pSection, LONG length) {
    CAutoLock lock(m_pReceiveLock);
    if (m_patList.Empty() || m_pmtList.Empty()) return E_FAIL;
    return OnSdtSection(pSection, length);
}

HRESULT CTableStore::OnSdtOtherRouting(const BYTE* pSection, LONG length) {
    CAutoLock lock(m_pReceiveLock);
    if (m_patList.Empty()) return E_FAIL;
    auto* pat = static_cast<const CPatSection*>(m_patList.At(0));
    if (TableIdExtensionOf(pSection) == pat->GetTableIdExtension()) return OnSdtSection(pSection, length);
    return OnSdtOtherSection(pSection, length);
}

HRESULT CTableStore::OnSdtSection(const BYTE* pSection, LONG) {
    CAutoLock lock(m_pReceiveLock);
    return StoreKeyed<CSdtSection>(m_sdtList, pSection, SectionNumberOf(pSection), [](const CSdtSection&) {},
                                   [this](const CSdtSection& sdt) {
                                       if (ISectionForwarder* forwarder = Forwarder()) forwarder->ForwardSdt(sdt);
                                   });
}

HRESULT CTableStore::OnSdtOtherSection(const BYTE* pSection, LONG) {
    CAutoLock lock(m_pReceiveLock);
    return StoreKeyed<CSdtSection>(m_sdtOtherList, pSection, SdtOtherKeyOf(pSection), [](const CSdtSection&) {},
                                   [this](const CSdtSection& sdt) {
                                       if (ISectionForwarder* forwarder = Forwarder()) forwarder->ForwardSdt(sdt);
                                   });
}

HRESULT CTableStore::OnBatSection(const BYTE* pSection, LONG) {
    CAutoLock lock(m_pReceiveLock);
    return StoreKeyed<CBatSection>(m_batList, pSection, BatKeyOf(pSection));
}

template <ETableList List>
HRESULT CTableStore::OnEitSection(const BYTE* pSection, LONG) {
    constexpr bool kSchedule = List == kEitScheduleList || List == kEitScheduleOtherList;
    CAutoLock lock(m_pReceiveLock);
    return StoreKeyed<CEitSection>(Store(List), pSection, EitKeyOf(pSection, kSchedule), [](const CEitSection&) {},
                                   [this](const CEitSection& eit) {
                                       if (ISectionForwarder* forwarder = Forwarder()) forwarder->ForwardEit(eit);
                                   });
}

HRESULT CTableStore::OnTdtSection(const BYTE* pSection, LONG) {
    CAutoLock lock(m_pReceiveLock);
    return StoreReplacing<CTdtSection>(m_tdtList, pSection, [this](const CTdtSection& tdt) {
        if (ISectionForwarder* forwarder = Forwarder()) forwarder->ForwardTdt(tdt);
    });
}

HRESULT CTableStore::OnTotSection(const BYTE* pSection, LONG) {
    CAutoLock lock(m_pReceiveLock);
    return StoreReplacing<CTotSection>(m_totList, pSection, [](const CTotSection&) {});
}

HRESULT CTableStore::OnSitSection(const BYTE* pSection, LONG) {
    CAutoLock lock(m_pReceiveLock);
    return StoreKeyed<CSitSection>(m_sitList, pSection, kSingleKey);
}

HRESULT CTableStore::OnCaMessageSection(const BYTE* pSection, LONG) {
    CAutoLock lock(m_pReceiveLock);
    CTableList& list = pSection[0] <= 0x81 ? m_ecmList : m_emmList;
    return StoreReplacing<CCaMessageSection>(list, pSection, [](const CCaMessageSection&) {});
}

HRESULT CTableStore::OnMgtSection(const BYTE* pSection, LONG) {
    CAutoLock lock(m_pReceiveLock);
    return StoreKeyed<CMgtSection>(
        m_mgtList, pSection, kSingleKey,
        [this](const CMgtSection& old) {
            for (const CMgtTableEntry* entry : old.GetTables()) UnmapPid(entry->GetTableTypePid(), kMgtPids);
        },
        [this](const CMgtSection& mgt) {
            for (const CMgtTableEntry* entry : mgt.GetTables())
                if (!IsMgtPidMapped(entry->GetTableTypePid())) MapMgtPid(entry->GetTableTypePid());
        });
}

HRESULT CTableStore::OnTvctSection(const BYTE* pSection, LONG) {
    CAutoLock lock(m_pReceiveLock);
    return StoreKeyed<CTvctSection>(m_tvctList, pSection, VctKeyOf(pSection));
}

HRESULT CTableStore::OnCvctSection(const BYTE* pSection, LONG) {
    CAutoLock lock(m_pReceiveLock);
    return StoreKeyed<CCvctSection>(m_cvctList, pSection, VctKeyOf(pSection));
}

HRESULT CTableStore::OnRrtSection(const BYTE* pSection, LONG) {
    CAutoLock lock(m_pReceiveLock);
    return StoreKeyed<CRrtSection>(m_rrtList, pSection, RrtKeyOf(pSection));
}

HRESULT CTableStore::OnAtscEitSection(const BYTE* pSection, LONG) {
    CAutoLock lock(m_pReceiveLock);
    return StoreKeyed<CAtscEitSection>(m_atscEitList, pSection, AtscEitKeyOf(pSection));
}

HRESULT CTableStore::OnEttSection(const BYTE* pSection, LONG) {
    // Without room for its ETM_id there is nothing to key the text by.
    if (CSection::ExtentOf(pSection) < kShortestEtt) return E_FAIL;
    CAutoLock lock(m_pReceiveLock);
    return StoreKeyed<CEttSection>(m_ettList, pSection, EttKeyOf(pSection));
}

HRESULT CTableStore::OnSttSection(const BYTE* pSection, LONG) {
    CAutoLock lock(m_pReceiveLock);
    return StoreReplacing<CSttSection>(m_sttList, pSection, [](const CSttSection&) {});
}

HRESULT CTableStore::ClearPsiTables() {
    CAutoLock lock(m_pReceiveLock);
    UnmapPmtPids();
    UnmapCaPids();
    m_patList.Clear();
    m_pmtList.Clear();
    m_catList.Clear();
    m_bDropNextPsiSection = true;
    return S_OK;
}

HRESULT CTableStore::ClearAtscTables() {
    CAutoLock lock(m_pReceiveLock);
    UnmapMgtPids();
    for (int list = kMgtList; list <= kEttList; ++list) Store(static_cast<ETableList>(list)).Clear();
    return S_OK;
}

HRESULT CTableStore::ClearDvbTables() {
    CAutoLock lock(m_pReceiveLock);
    for (int list = kNitList; list <= kEmmList; ++list) Store(static_cast<ETableList>(list)).Clear();
    return S_OK;
}

HRESULT CTableStore::ClearAllTables() {
    CAutoLock lock(m_pReceiveLock);
    ClearPsiTables();
    ClearAtscTables();
    ClearDvbTables();
    m_pForwarder.reset();
    return S_OK;
}

BOOL CTableStore::IsPidMapped(EPidFamily family, WORD pid) const {
    const std::vector<WORD>& pids = PidList(family);
    return std::find(pids.begin(), pids.end(), pid) != pids.end() ? TRUE : FALSE;
}

BOOL CTableStore::MapPid(EPidFamily family, WORD pid) {
    if (m_pHost == nullptr) return FALSE;
    // Room for the PID first: a PID that the demultiplexer delivers must be listed, or
    // nothing would ever unmap it.
    std::vector<WORD>& pids = PidList(family);
    if (pids.size() == pids.capacity()) pids.reserve(pids.empty() ? 8 : 2 * pids.size());
    if (FAILED(m_pHost->MapSectionPid(pid))) return FALSE;
    if (!IsChainPid(pid)) pids.push_back(pid);
    return TRUE;
}

BOOL CTableStore::UnmapPid(WORD pid, EPidFamily family) {
    if (IsChainPid(pid)) return FALSE;
    if (m_pHost == nullptr || FAILED(m_pHost->UnmapSectionPid(pid))) return FALSE;
    std::vector<WORD>& pids = PidList(family);
    auto it = std::find(pids.begin(), pids.end(), pid);
    if (it != pids.end()) pids.erase(it);
    return TRUE;
}

BOOL CTableStore::UnmapPids(EPidFamily family) {
    if (m_pHost == nullptr) return FALSE;
    std::vector<WORD>& pids = PidList(family);
    while (!pids.empty()) {
        WORD pid = pids.front();
        if (!IsChainPid(pid) && FAILED(m_pHost->UnmapSectionPid(pid))) return FALSE;
        pids.erase(pids.begin());
    }
    return TRUE;
}

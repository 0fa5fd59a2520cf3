#include "filter/TableStore.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "atsc/MgtSection.h"
#include "dvb/EitSection.h"
#include "dvb/SdtSection.h"
#include "dvb/TdtSection.h"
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

// The long-form header is 8 bytes and the CRC_32 4 more: a shorter long-form section
// is malformed and never reaches a decoder.
constexpr uint32_t kShortestLongSection = 12;

uint8_t VersionOf(const BYTE* pSection) { return (pSection[5] >> 1) & 0x1F; }
uint16_t TableIdExtensionOf(const BYTE* pSection) { return static_cast<uint16_t>((pSection[3] << 8) | pSection[4]); }

// The stuffing table: read and discarded.
constexpr BYTE kStuffingTableId = 0x72;

// The single lists keep one section under one key.
constexpr uint64_t kSingleKey = 0;
}  // namespace

std::vector<WORD> CTableStore::*const CTableStore::kPidLists[3] = {
    &CTableStore::m_pmtPids, &CTableStore::m_mgtPids, &CTableStore::m_caPids};

bool CTableStore::AcceptsHeader(const BYTE* pSection, EChecks checks) {
    if (checks != EChecks::kCurrentNextCrc) return true;
    return CSection::ExtentOf(pSection) >= kShortestLongSection && (pSection[5] & 0x01) != 0;
}

CTableStore::CTableStore(CCritSec* pReceiveLock, ISectionPinHost* pHost)
    : m_pReceiveLock(pReceiveLock), m_pHost(pHost) {}

CTableStore::~CTableStore() { ClearAllTables(); }

HRESULT CTableStore::ProcessSection(const BYTE* pSection, LONG length) {
    // A section is read only within the bytes the sample holds.
    if (pSection == nullptr || length < 3) return E_FAIL;
    if (CSection::ExtentOf(pSection) > static_cast<uint32_t>(length)) return E_FAIL;

    if (pSection[0] == kStuffingTableId) {
        m_counts.consumed.fetch_add(1, std::memory_order_relaxed);
        return S_OK;
    }
    const SFamilyRow* row = kDispatch.intake[pSection[0]];
    if (row == nullptr || !AcceptsHeader(pSection, row->checks) || CSection::ExtentOf(pSection) < row->shortest) {
        m_counts.refused.fetch_add(1, std::memory_order_relaxed);
        return E_FAIL;
    }
    HRESULT hr = S_FALSE;
    try {
        if (row->checks != EChecks::kNone) {
            // Most sections are copies of what the store holds: those are known before
            // their CRC_32 is looked at. The others are checked outside the lock.
            if (row->route != nullptr || row->rule != ERule::kReplaced) hr = OnStoredCopy(*row, pSection, length);
            if (hr == S_FALSE && !CheckSectionCrc(pSection, static_cast<size_t>(length))) hr = E_FAIL;
        }
        if (hr == S_FALSE) hr = OnSection(*row, pSection, length);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr)) m_counts.refused.fetch_add(1, std::memory_order_relaxed);
    return hr;
}

HRESULT CTableStore::OnStoredCopy(const SFamilyRow& dispatched, const BYTE* pSection, LONG length) {
    CAutoLock lock(m_pReceiveLock);
    const SFamilyRow* row = &dispatched;
    if (row->route != nullptr && (row = (this->*row->route)(dispatched, pSection)) == nullptr) return E_FAIL;
    // A section that the drop-once flag would swallow goes the whole way, so that only a
    // checked section clears the flag.
    if (row->rule == ERule::kReplaced || (row->dropOnce && m_bDropNextPsiSection)) return S_FALSE;
    const CTableList& list = this->*row->list;
    const ptrdiff_t at = list.Find(row->rule == ERule::kKeyed ? row->key(pSection) : kSingleKey);
    if (at < 0 || !list.HoldsCopyAt(static_cast<size_t>(at), pSection, static_cast<size_t>(length))) return S_FALSE;
    m_counts.repeats.fetch_add(1, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CTableStore::OnSection(const SFamilyRow& dispatched, const BYTE* pSection, LONG length) {
    CAutoLock lock(m_pReceiveLock);
    const SFamilyRow* row = &dispatched;
    if (row->route != nullptr && (row = (this->*row->route)(dispatched, pSection)) == nullptr) return E_FAIL;
    if (row->dropOnce && DropPsiSection()) return S_OK;
    if (row->rule == ERule::kReplaced) return StoreReplacing(*row, pSection);

    // Keyed and single (the dispatch takes no section in by a row kept in another list):
    // the repeat of a stored version changes nothing and builds nothing.
    const uint64_t key = row->rule == ERule::kKeyed ? row->key(pSection) : kSingleKey;
    const CTableList& list = this->*row->list;
    const ptrdiff_t at = list.Find(key);
    if (at >= 0 && list.VersionAt(static_cast<size_t>(at)) == VersionOf(pSection)) {
        m_counts.repeats.fetch_add(1, std::memory_order_relaxed);
        return S_OK;
    }
    return StoreKeyed(*row, pSection, length, key, at);
}

HRESULT CTableStore::StoreKeyed(const SFamilyRow& row, const BYTE* pSection, LONG length, uint64_t key,
                                ptrdiff_t at) {
    CTableList& list = this->*row.list;
    // The new object is built before the old one goes, so that a failed allocation
    // leaves the store as it was.
    std::unique_ptr<CSection> fresh;
    std::unique_ptr<uint8_t[]> raw;
    try {
        const CDefaultTableScope texts(m_defaultTable);
        fresh = row.build(pSection);
        raw.reset(new uint8_t[static_cast<size_t>(length)]);
        list.Reserve();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (at >= 0) {
        if (row.replaced != nullptr) (this->*row.replaced)(*list.At(static_cast<size_t>(at)));
        list.Destroy(static_cast<size_t>(at));
    }
    if (row.subTables) RemoveSectionsAbove(row, key, pSection[7], VersionOf(pSection));
    const CSection& added = *fresh;
    std::memcpy(raw.get(), pSection, static_cast<size_t>(length));
    list.Append(std::move(fresh), key, VersionOf(pSection), std::move(raw), static_cast<size_t>(length));
    m_counts.stored.fetch_add(1, std::memory_order_relaxed);
    AfterStoring(row, added);
    return S_OK;
}

void CTableStore::RemoveSectionsAbove(const SFamilyRow& row, uint64_t key, uint8_t lastSectionNumber,
                                      uint8_t version) {
    CTableList& list = this->*row.list;
    // No section of the list has a higher section_number than the highest ever listed.
    for (unsigned number = lastSectionNumber + 1u; number <= list.HighestLowKeyByte(); ++number) {
        const ptrdiff_t at = list.Find((key & ~uint64_t{0xFF}) | number);
        if (at < 0 || list.VersionAt(static_cast<size_t>(at)) == version) continue;
        if (row.replaced != nullptr) (this->*row.replaced)(*list.At(static_cast<size_t>(at)));
        list.Destroy(static_cast<size_t>(at));
    }
}

HRESULT CTableStore::StoreReplacing(const SFamilyRow& row, const BYTE* pSection) {
    CTableList& list = this->*row.list;
    std::unique_ptr<CSection> fresh;
    try {
        const CDefaultTableScope texts(m_defaultTable);
        fresh = row.build(pSection);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    list.Clear();
    const CSection& added = *fresh;
    list.Append(std::move(fresh), kSingleKey, 0);  // never compared: short forms carry no version
    m_counts.stored.fetch_add(1, std::memory_order_relaxed);
    AfterStoring(row, added);
    return S_OK;
}

void CTableStore::AfterStoring(const SFamilyRow& row, const CSection& section) {
    if (row.stored != nullptr) (this->*row.stored)(section);
    if (row.forward == EForward::kNone) return;
    ISectionForwarder* forwarder = Forwarder();
    if (forwarder == nullptr) return;
    switch (row.forward) {
        case EForward::kSdt:
            forwarder->ForwardSdt(static_cast<const CSdtSection&>(section));
            break;
        case EForward::kEit:
            forwarder->ForwardEit(static_cast<const CEitSection&>(section));
            break;
        case EForward::kTdt:
            forwarder->ForwardTdt(static_cast<const CTdtSection&>(section));
            break;
        case EForward::kNone:
            break;
    }
}

ISectionForwarder* CTableStore::Forwarder() {
    if (m_pForwarder == nullptr && m_pHost != nullptr) m_pForwarder.reset(m_pHost->CreateForwarder());
    return m_pForwarder.get();
}

const CTableStore::SFamilyRow* CTableStore::OnSdtActualGate(const SFamilyRow& sdt, const BYTE*) {
    return m_patList.Empty() || m_pmtList.Empty() ? nullptr : &sdt;
}

const CTableStore::SFamilyRow* CTableStore::OnSdtOtherRouting(const SFamilyRow& sdtOther, const BYTE* pSection) {
    if (m_patList.Empty()) return nullptr;
    auto* pat = static_cast<const CPatSection*>(m_patList.At(0));
    // The SDT of the own transport stream, under the other table_id.
    if (TableIdExtensionOf(pSection) == pat->GetTableIdExtension()) return &Row(kSdtList);
    return &sdtOther;
}

void CTableStore::OnPatReplaced(const CSection& section) {
    for (const CPatEntry* entry : static_cast<const CPatSection&>(section).GetProgramEntries())
        UnmapPid(entry->GetPid(), kPmtPids);
}

void CTableStore::OnPatStored(const CSection&) {
    for (const CSection* section : m_patList.Sections())
        for (const CPatEntry* entry : static_cast<const CPatSection*>(section)->GetProgramEntries())
            if (!IsPmtPidMapped(entry->GetPid())) MapPmtPid(entry->GetPid());
}

void CTableStore::OnCatStored(const CSection& section) {
    // The CA_PID of the first CA_descriptor.
    const auto mapCaPid =
        [this](const CCatSection& cat) {
            if (const auto* ca = FindFirst<CCaDescriptor>(cat)) {
                WORD pid = ca->GetCaPid();
                if (!IsCaPidMapped(pid)) MapCaPid(pid);
            }
        };
    mapCaPid(static_cast<const CCatSection&>(section));
}

void CTableStore::OnPmtStored(const CSection& section) {
    const auto& pmt = static_cast<const CPmtSection&>(section);
    // The event's parameter names the section: its table_id (0x02) in bits 23..16, its
    // program_number in bits 15..0.
    if (m_pHost)
        m_pHost->NotifyFilterEvent(EC_TABLE_RECEIVED, (LONG_PTR{pmt.GetTableId()} << 16) | pmt.GetTableIdExtension());
}

void CTableStore::OnMgtReplaced(const CSection& section) {
    for (const CMgtTableEntry* entry : static_cast<const CMgtSection&>(section).GetTables())
        UnmapPid(entry->GetTableTypePid(), kMgtPids);
}

void CTableStore::OnMgtStored(const CSection& section) {
    for (const CMgtTableEntry* entry : static_cast<const CMgtSection&>(section).GetTables())
        if (!IsMgtPidMapped(entry->GetTableTypePid())) MapMgtPid(entry->GetTableTypePid());
}

void CTableStore::ClearLists(EReset reset) {
    for (const SFamilyRow& row : kFamilies)
        if (row.reset == reset) (this->*row.list).Clear();
}

HRESULT CTableStore::ClearPsiTables() {
    CAutoLock lock(m_pReceiveLock);
    UnmapPmtPids();
    UnmapCaPids();
    ClearLists(EReset::kPsi);
    m_bDropNextPsiSection = true;
    return S_OK;
}

HRESULT CTableStore::ClearAtscTables() {
    CAutoLock lock(m_pReceiveLock);
    UnmapMgtPids();
    ClearLists(EReset::kAtsc);
    return S_OK;
}

HRESULT CTableStore::ClearDvbTables() {
    CAutoLock lock(m_pReceiveLock);
    ClearLists(EReset::kDvb);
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

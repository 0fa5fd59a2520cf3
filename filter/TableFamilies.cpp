// The rows of the table families: for each list of the store its name and table_ids, the
// checks its sections pass, the class they become, their key and rule, what follows a new
// section, and the clear that empties the list. Adding a family is adding its list number
// (filter/TableFamilies.h), its list member (filter/TableStore.h) and its row here.

#include "filter/TableFamilies.h"

#include <algorithm>
#include <cstdint>
#include <memory>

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
#include "filter/TableStore.h"
#include "psi/CatSection.h"
#include "psi/PatSection.h"
#include "psi/PmtSection.h"

namespace {

// Keys are read from the raw bytes, so that a repeat is known before anything is built.
uint64_t SectionNumberOf(const BYTE* p) { return p[6]; }
uint64_t TableIdExtensionOf(const BYTE* p) { return (static_cast<uint64_t>(p[3]) << 8) | p[4]; }
uint64_t U16At(const BYTE* p, int offset) { return (static_cast<uint64_t>(p[offset]) << 8) | p[offset + 1]; }

// PAT, CAT and SDT actual: section_number.
uint64_t SectionNumberKeyOf(const BYTE* p) { return SectionNumberOf(p); }
// PMT: program_number.
uint64_t PmtKeyOf(const BYTE* p) { return TableIdExtensionOf(p); }
// NIT: table_id, network_id and section_number, so that the NIT of the own network and
// those of other networks do not replace one another.
uint64_t NitKeyOf(const BYTE* p) { return (uint64_t{p[0]} << 24) | (TableIdExtensionOf(p) << 8) | SectionNumberOf(p); }
// SDT other: transport_stream_id, original_network_id and section_number.
uint64_t SdtOtherKeyOf(const BYTE* p) {
    return (TableIdExtensionOf(p) << 24) | (U16At(p, 8) << 8) | SectionNumberOf(p);
}
// BAT: bouquet_id and section_number.
uint64_t BatKeyOf(const BYTE* p) { return (TableIdExtensionOf(p) << 8) | SectionNumberOf(p); }
// EIT: service_id, transport_stream_id, original_network_id and section_number.
uint64_t EitKeyOf(const BYTE* p) {
    return (TableIdExtensionOf(p) << 40) | (U16At(p, 8) << 24) | (U16At(p, 10) << 8) | SectionNumberOf(p);
}
// EIT schedule: as EIT, and the table_id, each list holding sixteen of them.
uint64_t EitScheduleKeyOf(const BYTE* p) { return EitKeyOf(p) | (uint64_t{p[0]} << 56); }
// TVCT and CVCT: transport_stream_id and section_number.
uint64_t VctKeyOf(const BYTE* p) { return (TableIdExtensionOf(p) << 8) | SectionNumberOf(p); }
// RRT: rating_region, the low byte of table_id_extension.
uint64_t RrtKeyOf(const BYTE* p) { return p[4]; }
// ATSC EIT: source_id, the three-hour time slot that the section describes (which of
// EIT-0 to EIT-127 it belongs to) and section_number, so that the tables of the time slots
// of one source stand side by side and a new version of a section replaces that section
// and no other. The PID that the MGT names for each EIT-k would tell the slot, but a
// section reaches the store without its PID, so the slot is read from the events' times.
//
// Slots begin at 00:00, 03:00, ... UTC; GPS time, in which the events are given, runs a few
// seconds ahead of UTC, so a GPS start on a slot boundary lies in the slot it begins. An
// event that runs over a slot boundary is listed in the EIT of each slot it touches: the
// slot is the one in which the section's latest event starts, unless the section is the
// first of several and every event in it runs on past the end of that slot (the events
// carried over into the next slot, which its first section lists first). A section without
// events has no time: its slot is none (0), and such sections of one source stand under
// their section_number alone. Within the key, section_number is the low byte and the rest
// names the sub-table, as in the other families with sub-tables.
constexpr uint32_t kAtscSlotSeconds = 3 * 3600;
// How far after a UTC slot boundary, in GPS seconds, an event that ends on it may end.
constexpr uint32_t kGpsAheadOfUtc = 60;

uint64_t AtscEitSlotOf(const BYTE* p) {
    const uint32_t extent = CSection::ExtentOf(p);
    if (extent < 10 + 12 + 4 || p[9] == 0) return 0;
    const uint32_t end = extent - 4;  // before the CRC_32
    const bool firstOfSeveral = p[6] == 0 && p[7] != 0;
    uint32_t latestStart = 0;
    uint64_t earliestEnd = UINT64_MAX;
    uint32_t at = 10;
    for (unsigned left = p[9]; left != 0 && at + 12 <= end; --left) {
        const uint32_t start = (uint32_t{p[at + 2]} << 24) | (uint32_t{p[at + 3]} << 16) | (uint32_t{p[at + 4]} << 8) |
                               p[at + 5];
        latestStart = std::max(latestStart, start);
        if (firstOfSeveral) {
            const uint32_t length = (uint32_t{p[at + 6] & 0x0Fu} << 16) | (uint32_t{p[at + 7]} << 8) | p[at + 8];
            earliestEnd = std::min(earliestEnd, uint64_t{start} + length);
        }
        const uint32_t descriptorsAt = at + 10 + p[at + 9];
        if (descriptorsAt + 2 > end) break;
        at = descriptorsAt + 2 + ((uint32_t{p[descriptorsAt] & 0x0Fu} << 8) | p[descriptorsAt + 1]);
    }
    uint64_t slot = latestStart / kAtscSlotSeconds;
    if (firstOfSeveral && earliestEnd > (slot + 1) * kAtscSlotSeconds + kGpsAheadOfUtc) ++slot;
    return slot + 1;
}
uint64_t AtscEitKeyOf(const BYTE* p) {
    return (TableIdExtensionOf(p) << 32) | (AtscEitSlotOf(p) << 8) | SectionNumberOf(p);
}
// ETT: the 32-bit ETM_id of bytes 9 to 12.
uint64_t EttKeyOf(const BYTE* p) {
    return (uint64_t{p[9]} << 24) | (uint64_t{p[10]} << 16) | (uint64_t{p[11]} << 8) | p[12];
}
// The shortest ETT that holds an ETM_id before its CRC_32: the long header, protocol_version,
// ETM_id and the CRC.
constexpr uint32_t kShortestEtt = 8 + 1 + 4 + 4;

template <class Section>
std::unique_ptr<CSection> BuildSection(const BYTE* pSection) {
    return std::make_unique<Section>(pSection);
}

}  // namespace

// One row per list, in the lists' order. What a row leaves out: a section of any length,
// no key and no other list, no drop-once flag, no route, no steps of its own, no
// forwarding, served by the table queries; keys that name no sub-tables.
constexpr CTableStore::SFamilyRow CTableStore::kFamilies[kTableListCount] = {
    {.family = TableFamily(kPatList), .list = &CTableStore::m_patList, .checks = EChecks::kCurrentNextCrc,
     .rule = ERule::kKeyed, .key = &SectionNumberKeyOf, .subTables = true, .build = &BuildSection<CPatSection>, .dropOnce = true,
     .replaced = &CTableStore::OnPatReplaced, .stored = &CTableStore::OnPatStored, .reset = EReset::kPsi},
    {.family = TableFamily(kPmtList), .list = &CTableStore::m_pmtList, .checks = EChecks::kCurrentNextCrc,
     .rule = ERule::kKeyed, .key = &PmtKeyOf, .build = &BuildSection<CPmtSection>, .dropOnce = true,
     .stored = &CTableStore::OnPmtStored, .reset = EReset::kPsi},
    {.family = TableFamily(kCatList), .list = &CTableStore::m_catList, .checks = EChecks::kCurrentNextCrc,
     .rule = ERule::kKeyed, .key = &SectionNumberKeyOf, .subTables = true, .build = &BuildSection<CCatSection>, .dropOnce = true,
     .stored = &CTableStore::OnCatStored, .reset = EReset::kPsi},
    {.family = TableFamily(kMgtList), .list = &CTableStore::m_mgtList, .checks = EChecks::kCurrentNextCrc,
     .rule = ERule::kSingle, .build = &BuildSection<CMgtSection>, .replaced = &CTableStore::OnMgtReplaced,
     .stored = &CTableStore::OnMgtStored, .reset = EReset::kAtsc},
    {.family = TableFamily(kSttList), .list = &CTableStore::m_sttList, .checks = EChecks::kCurrentNextCrc,
     .rule = ERule::kReplaced, .build = &BuildSection<CSttSection>, .reset = EReset::kAtsc},
    {.family = TableFamily(kRrtList), .list = &CTableStore::m_rrtList, .checks = EChecks::kCurrentNextCrc,
     .rule = ERule::kKeyed, .key = &RrtKeyOf, .build = &BuildSection<CRrtSection>, .reset = EReset::kAtsc},
    {.family = TableFamily(kTvctList), .list = &CTableStore::m_tvctList,
     .checks = EChecks::kCurrentNextCrc, .rule = ERule::kKeyed, .key = &VctKeyOf, .subTables = true, .build = &BuildSection<CTvctSection>,
     .reset = EReset::kAtsc},
    {.family = TableFamily(kCvctList), .list = &CTableStore::m_cvctList,
     .checks = EChecks::kCurrentNextCrc, .rule = ERule::kKeyed, .key = &VctKeyOf, .subTables = true, .build = &BuildSection<CCvctSection>,
     .reset = EReset::kAtsc},
    {.family = TableFamily(kAtscEitList), .list = &CTableStore::m_atscEitList,
     .checks = EChecks::kCurrentNextCrc, .rule = ERule::kKeyed, .key = &AtscEitKeyOf, .subTables = true,
     .build = &BuildSection<CAtscEitSection>, .reset = EReset::kAtsc},
    // Without room for its ETM_id there is nothing to key the text by.
    {.family = TableFamily(kEttList), .list = &CTableStore::m_ettList, .checks = EChecks::kCurrentNextCrc,
     .shortest = kShortestEtt, .rule = ERule::kKeyed, .key = &EttKeyOf, .build = &BuildSection<CEttSection>,
     .reset = EReset::kAtsc},
    {.family = TableFamily(kNitList), .list = &CTableStore::m_nitList, .checks = EChecks::kCurrentNextCrc,
     .rule = ERule::kKeyed, .key = &NitKeyOf, .subTables = true, .build = &BuildSection<CNitSection>, .reset = EReset::kDvb},
    // The NIT sections of other networks are kept with those of the own network.
    {.family = TableFamily(kNitOtherList), .list = &CTableStore::m_nitOtherList,
     .checks = EChecks::kCurrentNextCrc, .rule = ERule::kInOtherList, .otherList = kNitList,
     .build = &BuildSection<CNitSection>, .reset = EReset::kDvb},
    {.family = TableFamily(kBatList), .list = &CTableStore::m_batList, .checks = EChecks::kCurrentNextCrc,
     .rule = ERule::kKeyed, .key = &BatKeyOf, .subTables = true, .build = &BuildSection<CBatSection>, .reset = EReset::kDvb},
    {.family = TableFamily(kSdtList), .list = &CTableStore::m_sdtList,
     .checks = EChecks::kCurrentNextCrc, .rule = ERule::kKeyed, .key = &SectionNumberKeyOf, .subTables = true,
     .build = &BuildSection<CSdtSection>, .route = &CTableStore::OnSdtActualGate, .forward = EForward::kSdt,
     .reset = EReset::kDvb},
    {.family = TableFamily(kSdtOtherList), .list = &CTableStore::m_sdtOtherList,
     .checks = EChecks::kCurrentNextCrc, .rule = ERule::kKeyed, .key = &SdtOtherKeyOf, .subTables = true,
     .build = &BuildSection<CSdtSection>, .route = &CTableStore::OnSdtOtherRouting, .forward = EForward::kSdt,
     .reset = EReset::kDvb},
    {.family = TableFamily(kEitPfList), .list = &CTableStore::m_eitPfList,
     .checks = EChecks::kCurrentNextCrc, .rule = ERule::kKeyed, .key = &EitKeyOf, .subTables = true, .build = &BuildSection<CEitSection>,
     .forward = EForward::kEit, .reset = EReset::kDvb},
    {.family = TableFamily(kEitPfOtherList), .list = &CTableStore::m_eitPfOtherList,
     .checks = EChecks::kCurrentNextCrc, .rule = ERule::kKeyed, .key = &EitKeyOf, .subTables = true, .build = &BuildSection<CEitSection>,
     .forward = EForward::kEit, .reset = EReset::kDvb},
    {.family = TableFamily(kEitScheduleList), .list = &CTableStore::m_eitScheduleList,
     .checks = EChecks::kCurrentNextCrc, .rule = ERule::kKeyed, .key = &EitScheduleKeyOf, .subTables = true,
     .build = &BuildSection<CEitSection>, .forward = EForward::kEit, .reset = EReset::kDvb},
    {.family = TableFamily(kEitScheduleOtherList),
     .list = &CTableStore::m_eitScheduleOtherList, .checks = EChecks::kCurrentNextCrc, .rule = ERule::kKeyed,
     .key = &EitScheduleKeyOf, .subTables = true, .build = &BuildSection<CEitSection>, .forward = EForward::kEit, .reset = EReset::kDvb},
    // The TDT is a short form without a CRC_32.
    {.family = TableFamily(kTdtList), .list = &CTableStore::m_tdtList, .checks = EChecks::kNone,
     .rule = ERule::kReplaced, .build = &BuildSection<CTdtSection>, .forward = EForward::kTdt, .reset = EReset::kDvb},
    // The TOT carries a CRC_32 but no current_next_indicator.
    {.family = TableFamily(kTotList), .list = &CTableStore::m_totList, .checks = EChecks::kCrc,
     .rule = ERule::kReplaced, .build = &BuildSection<CTotSection>, .reset = EReset::kDvb},
    {.family = TableFamily(kSitList), .list = &CTableStore::m_sitList, .checks = EChecks::kCurrentNextCrc,
     .rule = ERule::kSingle, .build = &BuildSection<CSitSection>, .reset = EReset::kDvb},
    // CA message sections are short forms without a CRC_32; the table queries do not serve them.
    {.family = TableFamily(kEcmList), .list = &CTableStore::m_ecmList, .checks = EChecks::kNone,
     .rule = ERule::kReplaced, .build = &BuildSection<CCaMessageSection>, .reset = EReset::kDvb, .served = false},
    {.family = TableFamily(kEmmList), .list = &CTableStore::m_emmList, .checks = EChecks::kNone,
     .rule = ERule::kReplaced, .build = &BuildSection<CCaMessageSection>, .reset = EReset::kDvb, .served = false},
};

constexpr CTableStore::SDispatch CTableStore::kDispatch = [] {
    SDispatch dispatch{};
    for (int list = 0; list < kTableListCount; ++list) {
        const SFamilyRow& row = kFamilies[list];
        // The rows stand in the lists' order, and no two families claim one table_id.
        if (row.family.list != list) throw "a family's row is out of the lists' order";
        const SFamilyRow& intake = row.rule == ERule::kInOtherList ? kFamilies[row.otherList] : row;
        if (intake.checks != row.checks || intake.shortest != row.shortest)
            throw "a family kept in another list checks its sections as that family";
        for (int tableId = row.family.firstTableId; tableId <= row.family.lastTableId; ++tableId) {
            if (dispatch.intake[tableId] != nullptr) throw "two families claim one table_id";
            dispatch.intake[tableId] = &intake;
            if (row.served) dispatch.served[tableId] = &row;
        }
    }
    return dispatch;
}();


ETableList CTableStore::ListServedFor(WORD tableId) {
    if (tableId >= 256) return kTableListCount;
    const SFamilyRow* row = kDispatch.served[tableId];
    return row != nullptr ? row->family.list : kTableListCount;
}

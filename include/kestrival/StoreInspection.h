#pragma once
// In-process only: a look at the whole store for the host's reports, without the
// completeness gates of GetTable, and what became of the sections that reached the pin.
// Lists handed out are CSectionVectors, read under a CStoreReadGuard, as those of the
// query interfaces.

#include <cstdint>

#include "include/kestrival/StoreReadGuard.h"
#include "include/kestrival/TableInfo.h"
#include "platform/base/Guid.h"
#include "platform/base/Types.h"
#include "platform/base/Unknown.h"

// The section lists of the store, in the store's order: the list ids of GetStoreList.
enum ETableList : int {
    kPatList,
    kPmtList,
    kCatList,
    kMgtList,
    kSttList,
    kRrtList,
    kTvctList,
    kCvctList,
    kAtscEitList,
    kEttList,
    kNitList,
    kNitOtherList,
    kBatList,
    kSdtList,
    kSdtOtherList,
    kEitPfList,
    kEitPfOtherList,
    kEitScheduleList,
    kEitScheduleOtherList,
    kTdtList,
    kTotList,
    kSitList,
    kEcmList,
    kEmmList,
    kTableListCount
};

// What a reader may know of a list: its name (as reports print it) and the table_ids whose
// sections it holds.
struct STableFamily {
    ETableList list;
    const char* name;  // "PAT", "SDT other", "EIT schedule actual", ...
    uint8_t firstTableId;
    uint8_t lastTableId;
};

inline constexpr STableFamily kTableFamilies[kTableListCount] = {
    {kPatList, "PAT", 0x00, 0x00},
    {kPmtList, "PMT", 0x02, 0x02},
    {kCatList, "CAT", 0x01, 0x01},
    {kMgtList, "MGT", 0xC7, 0xC7},
    {kSttList, "STT", 0xCD, 0xCD},
    {kRrtList, "RRT", 0xCA, 0xCA},
    {kTvctList, "TVCT", 0xC8, 0xC8},
    {kCvctList, "CVCT", 0xC9, 0xC9},
    {kAtscEitList, "ATSC EIT", 0xCB, 0xCB},
    {kEttList, "ETT", 0xCC, 0xCC},
    {kNitList, "NIT", 0x40, 0x40},
    {kNitOtherList, "NIT other", 0x41, 0x41},
    {kBatList, "BAT", 0x4A, 0x4A},
    {kSdtList, "SDT actual", 0x42, 0x42},
    {kSdtOtherList, "SDT other", 0x46, 0x46},
    {kEitPfList, "EIT p/f actual", 0x4E, 0x4E},
    {kEitPfOtherList, "EIT p/f other", 0x4F, 0x4F},
    {kEitScheduleList, "EIT schedule actual", 0x50, 0x5F},
    {kEitScheduleOtherList, "EIT schedule other", 0x60, 0x6F},
    {kTdtList, "TDT", 0x70, 0x70},
    {kTotList, "TOT", 0x73, 0x73},
    {kSitList, "SIT", 0x7F, 0x7F},
    {kEcmList, "ECM", 0x80, 0x81},
    {kEmmList, "EMM", 0x82, 0x8F},
};

static_assert([] {
    for (int i = 0; i < kTableListCount; ++i)
        if (kTableFamilies[i].list != i) return false;
    return true;
}(), "kTableFamilies stands in list order");

// The family of a list below kTableListCount.
constexpr const STableFamily& TableFamily(ETableList list) { return kTableFamilies[list]; }

// The PID lists: what the filter has mapped on the demultiplexer and not yet unmapped.
// The families of GetMappedPids.
enum EPidFamily : int { kPmtPids, kMgtPids, kCaPids };

inline constexpr IID IID_IStoreInspection = MakeGuid("{C3A9E1F4-6B2D-4E58-A7C0-1D9F3B5E8A26}");

struct SIntakeStatistics {
    uint64_t stored;    // new sections and new versions
    uint64_t repeats;   // the version already stored
    uint64_t consumed;  // read and discarded (stuffing)
    uint64_t dropped;   // swallowed once after the PSI tables were cleared
    uint64_t refused;   // failed a check, or a table without a handler
};

struct IStoreInspection : public IUnknown {
    STDMETHOD(GetIntakeStatistics)(SIntakeStatistics* pStatistics) = 0;
    // The section list (a CSectionVector) of an ETableList id; E_INVALIDARG outside them.
    STDMETHOD(GetStoreList)(DWORD list, void** ppList) = 0;
    // The PIDs that the filter mapped for an EPidFamily (PMTs, MGT tables, CA): count and
    // up to cMax of them.
    STDMETHOD(GetMappedPids)(DWORD family, WORD* pPids, DWORD cMax, DWORD* pCount) = 0;

protected:
    ~IStoreInspection() = default;
};

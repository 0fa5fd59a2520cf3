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
    virtual HRESULT GetIntakeStatistics(SIntakeStatistics* pStatistics) = 0;
    // The section list (a CSectionVector) of an ETableList id; E_INVALIDARG outside them.
    virtual HRESULT GetStoreList(DWORD list, void** ppList) = 0;
    // The PIDs that the filter mapped for an EPidFamily (PMTs, MGT tables, CA): count and
    // up to cMax of them.
    virtual HRESULT GetMappedPids(DWORD family, WORD* pPids, DWORD cMax, DWORD* pCount) = 0;

protected:
    ~IStoreInspection() = default;
};

#pragma once
// In-process only: a look at the whole store for the host's reports, without the
// completeness gates of GetTable, and what became of the sections that reached the pin.
// Lists handed out are read under a CStoreReadGuard, as those of the query interfaces.

#include <cstdint>

#include "platform/base/Guid.h"
#include "platform/base/Types.h"
#include "platform/base/Unknown.h"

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
    // The section list of the store's order (the ETableList numbering of the table store:
    // PAT, PMT, CAT, MGT, STT, RRT, TVCT, CVCT, ATSC EIT, ETT, NIT, NIT other, BAT, SDT,
    // SDT other, the four EIT lists, TDT, TOT, SIT, ECM, EMM); E_INVALIDARG outside them.
    virtual HRESULT GetStoreList(DWORD list, void** ppList) = 0;
    // The PIDs that the filter mapped for PMTs (0), MGT tables (1) and CA (2): count and
    // up to cMax of them.
    virtual HRESULT GetMappedPids(DWORD family, WORD* pPids, DWORD cMax, DWORD* pCount) = 0;

protected:
    ~IStoreInspection() = default;
};

#pragma once
// The answers of IAtscTableInfo and IDvbTableInfo, read from the pin's store. The caller
// holds the query lock and then the receive lock (or clears under them); these functions
// take no lock of their own.

#include <cstdint>

#include "filter/TableStore.h"
#include "platform/base/Types.h"

namespace atsc_dvb_queries {

// The wall clock of the ATSC current-event query: seconds since 1970-01-01 00:00:00 UTC.
typedef int64_t (*TimeSource)();
// Replaces the clock (tests set a fixed one); null puts the system clock back. Gives the
// clock that was in use.
TimeSource SetTimeSource(TimeSource source);
// The current time of the clock in use.
int64_t Now();

// IAtscTableInfo
HRESULT GetMgtVersion(const CTableStore& store, BYTE* pVersion);
HRESULT GetMgtTableCount(const CTableStore& store, WORD* pCount);
// No MGT stored: S_OK, outputs untouched. Index past the entries: E_INVALIDARG, outputs
// untouched.
HRESULT GetMgtTableInfo(const CTableStore& store, DWORD index, WORD* pTableType, WORD* pTableTypePid,
                        BYTE* pTableTypeVersion, DWORD* pNumberBytes);
HRESULT GetVctList(CTableStore& store, WORD tableId, void** ppList);
HRESULT ResetAtsc(CTableStore& store);
// The CAtscEitEvent of the channel that is on air by the clock of SetTimeSource.
HRESULT GetCurrentAtscEvent(const CTableStore& store, WORD sourceId, void** ppEvent);

// The same ATSC answers over the lists themselves: the MGT list, and the STT and ATSC EIT
// lists.
HRESULT GetMgtVersion(const CSectionVector& mgtList, BYTE* pVersion);
HRESULT GetMgtTableCount(const CSectionVector& mgtList, WORD* pCount);
HRESULT GetMgtTableInfo(const CSectionVector& mgtList, DWORD index, WORD* pTableType, WORD* pTableTypePid,
                        BYTE* pTableTypeVersion, DWORD* pNumberBytes);
HRESULT GetCurrentAtscEvent(const CSectionVector& sttList, const CSectionVector& eitList, WORD sourceId,
                            void** ppEvent);

// IDvbTableInfo
HRESULT GetNitList(CTableStore& store, WORD tableId, void** ppList);
HRESULT GetSdtList(CTableStore& store, WORD tableId, void** ppList);
HRESULT GetSdtCount(const CTableStore& store, WORD tableId, DWORD* pCount);
HRESULT ResetDvb(CTableStore& store);
// The CEitEvent of the service that is on air at the stream's own time, the UTC time of
// the stored TOT.
HRESULT GetCurrentDvbEvent(const CTableStore& store, WORD serviceId, void** ppEvent);

}  // namespace atsc_dvb_queries

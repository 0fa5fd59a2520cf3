#pragma once
// The answers of IPsiTableInfo, read from the pin's store. The caller holds the query
// lock and then the receive lock; these functions take no lock of their own.

#include "filter/TableStore.h"
#include "platform/base/Types.h"

namespace psi_queries {

HRESULT GetTransportStreamId(const CTableStore& store, WORD* pTransportStreamId);
HRESULT GetPatVersion(const CTableStore& store, BYTE* pVersion);
HRESULT GetProgramCount(const CTableStore& store, DWORD* pCount);
HRESULT GetProgramNumberAt(const CTableStore& store, DWORD index, WORD* pProgramNumber);
HRESULT GetPmtPidAt(const CTableStore& store, DWORD index, WORD* pPid);
HRESULT GetPmtPidOfProgram(const CTableStore& store, WORD programNumber, WORD* pPid);
HRESULT GetPmtVersion(const CTableStore& store, WORD programNumber, BYTE* pVersion);
HRESULT GetPcrPid(const CTableStore& store, WORD programNumber, WORD* pPid);
HRESULT GetStreamCount(const CTableStore& store, WORD programNumber, WORD* pCount);
HRESULT GetStreamTypeAt(const CTableStore& store, WORD programNumber, DWORD index, BYTE* pStreamType);
HRESULT GetElementaryPidAt(const CTableStore& store, WORD programNumber, DWORD index, WORD* pPid);
HRESULT GetStreamLanguageAt(const CTableStore& store, WORD programNumber, DWORD index, char* pLanguage);
// The list for a table_id, with the completeness gates of the PMT, SDT and VCT lists.
HRESULT GetTable(CTableStore& store, WORD tableId, void** ppList);

}  // namespace psi_queries

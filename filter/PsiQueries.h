#pragma once
// The answers of IPsiTableInfo, read from the pin's store. The caller holds the query
// lock and then the receive lock; these functions take no lock of their own.

#include "filter/TableStore.h"
#include "platform/base/Types.h"

namespace psi_queries {

HRESULT GetTransportStreamId(const CTableStore& pin, WORD* pTransportStreamId);
HRESULT GetPatVersion(const CTableStore& pin, BYTE* pVersion);
HRESULT GetProgramCount(const CTableStore& pin, DWORD* pCount);
HRESULT GetProgramNumberAt(const CTableStore& pin, DWORD index, WORD* pProgramNumber);
HRESULT GetPmtPidAt(const CTableStore& pin, DWORD index, WORD* pPid);
HRESULT GetPmtPidOfProgram(const CTableStore& pin, WORD programNumber, WORD* pPid);
HRESULT GetPmtVersion(const CTableStore& pin, WORD programNumber, BYTE* pVersion);
HRESULT GetPcrPid(const CTableStore& pin, WORD programNumber, WORD* pPid);
HRESULT GetStreamCount(const CTableStore& pin, WORD programNumber, WORD* pCount);
HRESULT GetStreamTypeAt(const CTableStore& pin, WORD programNumber, DWORD index, BYTE* pStreamType);
HRESULT GetElementaryPidAt(const CTableStore& pin, WORD programNumber, DWORD index, WORD* pPid);
HRESULT GetStreamLanguageAt(const CTableStore& pin, WORD programNumber, DWORD index, char* pLanguage);
// The list for a table_id, with the completeness gates of the PMT, SDT and VCT lists.
HRESULT GetTable(CTableStore& pin, WORD tableId, void** ppList);

}  // namespace psi_queries

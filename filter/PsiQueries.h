#pragma once
// The answers of IPsiTableInfo, read from the pin's store. The caller holds the query
// lock and then the receive lock; these functions take no lock of their own.

#include "filter/SectionInputPin.h"
#include "platform/base/Types.h"

namespace psi_queries {

HRESULT GetTransportStreamId(const CSectionInputPin& pin, WORD* pTransportStreamId);
HRESULT GetPatVersion(const CSectionInputPin& pin, BYTE* pVersion);
HRESULT GetProgramCount(const CSectionInputPin& pin, DWORD* pCount);
HRESULT GetProgramNumberAt(const CSectionInputPin& pin, DWORD index, WORD* pProgramNumber);
HRESULT GetPmtPidAt(const CSectionInputPin& pin, DWORD index, WORD* pPid);
HRESULT GetPmtPidOfProgram(const CSectionInputPin& pin, WORD programNumber, WORD* pPid);
HRESULT GetPmtVersion(const CSectionInputPin& pin, WORD programNumber, BYTE* pVersion);
HRESULT GetPcrPid(const CSectionInputPin& pin, WORD programNumber, WORD* pPid);
HRESULT GetStreamCount(const CSectionInputPin& pin, WORD programNumber, WORD* pCount);
HRESULT GetStreamTypeAt(const CSectionInputPin& pin, WORD programNumber, DWORD index, BYTE* pStreamType);
HRESULT GetElementaryPidAt(const CSectionInputPin& pin, WORD programNumber, DWORD index, WORD* pPid);
HRESULT GetStreamLanguageAt(const CSectionInputPin& pin, WORD programNumber, DWORD index, char* pLanguage);
// The list for a table_id, with the completeness gates of the PMT, SDT and VCT lists.
HRESULT GetTable(CSectionInputPin& pin, WORD tableId, void** ppList);

}  // namespace psi_queries

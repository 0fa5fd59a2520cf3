#pragma once
// The filter's custom interfaces: how in-process clients read the table store.
//
// The list getters hand out the address of one of the store's section vectors (a
// CSectionVector); the sections stay owned by the store. A client reads them with the
// decoders' section classes (sections/, psi/, dvb/, atsc/) and holds the store still with
// a CStoreReadGuard (include/kestrival/StoreReadGuard.h) for as long as it walks.

#include <vector>

#include "platform/base/Guid.h"
#include "platform/base/Types.h"
#include "platform/base/Unknown.h"

class CSection;

// What a list getter's void** receives the address of: the sections of one table family
// in the store's order.
typedef std::vector<CSection*> CSectionVector;

inline constexpr IID IID_IPsiTableInfo = MakeGuid("{23C27B03-759E-40E7-820C-E15B2519C02A}");
inline constexpr IID IID_IAtscTableInfo = MakeGuid("{7C7310DB-0B4F-431A-98D8-A46410C3F40F}");
inline constexpr IID IID_IDvbTableInfo = MakeGuid("{1D9D284B-7D7D-47BA-A4CA-8CFA33EFFF9D}");
inline constexpr IID IID_ISectionFilterMarker = MakeGuid("{99E574BD-8B69-42A1-A578-9F2A1477C7BD}");

struct IPsiTableInfo : public IUnknown {
    STDMETHOD(GetTransportStreamId)(WORD* pTransportStreamId) = 0;
    STDMETHOD(GetPatVersion)(BYTE* pVersion) = 0;
    STDMETHOD(GetProgramCount)(DWORD* pCount) = 0;
    STDMETHOD(GetProgramNumberAt)(DWORD index, WORD* pProgramNumber) = 0;
    STDMETHOD(GetPmtPidAt)(DWORD index, WORD* pPid) = 0;
    STDMETHOD(GetPmtPidOfProgram)(WORD programNumber, WORD* pPid) = 0;
    STDMETHOD(GetPmtVersion)(WORD programNumber, BYTE* pVersion) = 0;
    STDMETHOD(GetPcrPid)(WORD programNumber, WORD* pPid) = 0;
    STDMETHOD(GetStreamCount)(WORD programNumber, WORD* pCount) = 0;
    STDMETHOD(GetStreamTypeAt)(WORD programNumber, DWORD index, BYTE* pStreamType) = 0;
    STDMETHOD(GetElementaryPidAt)(WORD programNumber, DWORD index, WORD* pPid) = 0;
    // pLanguage must hold 4 bytes: three characters and a terminating zero.
    STDMETHOD(GetStreamLanguageAt)(WORD programNumber, DWORD index, char* pLanguage) = 0;
    STDMETHOD(Reserved1)(DWORD, DWORD, DWORD) = 0;
    STDMETHOD(Reserved2)(DWORD, DWORD, DWORD) = 0;
    STDMETHOD(Reserved3)(DWORD, DWORD, DWORD) = 0;
    STDMETHOD(GetTable)(WORD tableId, void** ppList) = 0;

protected:
    ~IPsiTableInfo() = default;
};

struct IAtscTableInfo : public IUnknown {
    STDMETHOD(GetMgtVersion)(BYTE* pVersion) = 0;
    STDMETHOD(GetMgtTableCount)(WORD* pCount) = 0;
    STDMETHOD(GetMgtTableInfo)(DWORD index, WORD* pTableType, WORD* pTableTypePid, BYTE* pTableTypeVersion,
                               DWORD* pNumberBytes) = 0;
    STDMETHOD(GetVctList)(WORD tableId, void** ppList) = 0;
    STDMETHOD(ResetAtsc)(DWORD unused) = 0;
    STDMETHOD(GetCurrentAtscEvent)(WORD sourceId, void** ppEvent) = 0;

protected:
    ~IAtscTableInfo() = default;
};

struct IDvbTableInfo : public IUnknown {
    STDMETHOD(GetNitList)(WORD tableId, void** ppList) = 0;
    STDMETHOD(GetSdtList)(WORD tableId, DWORD unused, void** ppList) = 0;
    STDMETHOD(GetSdtCount)(WORD tableId, DWORD* pCount) = 0;
    STDMETHOD(ResetDvb)(DWORD unused) = 0;
    STDMETHOD(GetCurrentDvbEvent)(WORD serviceId, void** ppEvent) = 0;

protected:
    ~IDvbTableInfo() = default;
};

// No methods: a client asks for it to recognise the filter.
struct ISectionFilterMarker : public IUnknown {
protected:
    ~ISectionFilterMarker() = default;
};

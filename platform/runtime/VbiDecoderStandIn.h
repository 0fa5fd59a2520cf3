#pragma once
// A stand-in for the sibling decoder filter, "Kestrival VBI Decoder": a filter without
// pins that implements IServiceInfoSink and records the messages it receives: the newest
// of each kind, with how often that kind came. A kind is the TDT; an SDT message by the
// service of its first record; an EIT message by its service, start and duration; any
// other code by its code. At most kMaxForwardedKinds kinds are kept: beyond them the
// oldest kind is forgotten (and counted), so that a live input of any length leaves the
// record as small. The host
// adds it to a graph under that name (kVbiDecoderFilterName); the section filter of the
// same graph then forwards its SDT, EIT and TDT contents to it.
//
// The blocks are the sender's only for the duration of the call, so the stand-in copies
// each block and what it points to (the SDT record array, the EIT name and text) while
// the call runs.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "include/kestrival/ServiceInfoSink.h"
#include "platform/base/FilterInterfaces.h"
#include "platform/base/Guid.h"
#include "platform/base/Types.h"

inline constexpr CLSID CLSID_VbiDecoderStandIn = MakeGuid("{3F7A2C61-95D4-4E08-B1A7-6C2E90D45B13}");

inline constexpr size_t kMaxForwardedKinds = 4096;

// One message as the stand-in received it.
struct SForwardedMessage {
    DWORD reserved = 0;
    DWORD code = 0;
    // How many messages of its kind came; this is the newest.
    uint64_t count = 1;
    // The block, as many bytes as the code's layout has; empty for an unknown code or a
    // null block.
    std::vector<BYTE> block;
    // SDT: the record array, sdt_message::kRecordSize bytes for each record counted.
    std::vector<BYTE> records;
    // EIT: the strings the block points to; has* is false where the pointer was null.
    bool hasName = false;
    std::string name;
    bool hasText = false;
    std::string text;
};

struct SForwardedStatistics {
    uint64_t received = 0;   // every message since the last ClearReceived
    uint64_t forgotten = 0;  // kinds let go to keep at most kMaxForwardedKinds
};

// How a host reads the record, also of a stand-in that another module made (the host
// module on Windows); callable from any thread.
inline constexpr IID IID_IForwardedRecord = MakeGuid("{8C4E2A17-3B95-4D60-A2F8-5E1D7C93B046}");
struct IForwardedRecord : public IUnknown {
    // A copy of what the stand-in keeps, the kinds in the order each first came.
    STDMETHOD(GetMessages)(std::vector<SForwardedMessage>* pMessages) = 0;
    STDMETHOD(GetStatistics)(SForwardedStatistics* pStatistics) = 0;

protected:
    ~IForwardedRecord() = default;
};

// A new stand-in with one reference.
HRESULT CreateVbiDecoderStandIn(IBaseFilter** ppFilter);

// Through IForwardedRecord: a copy of what the stand-in keeps, the kinds in the order each
// first came, and its counts. E_INVALIDARG when the filter is not a stand-in. Inline, so
// that a host reads a stand-in of another module without linking the filters.
inline HRESULT GetForwardedStatistics(IBaseFilter* pStandIn, SForwardedStatistics* pStatistics) {
    if (pStatistics == nullptr) return E_POINTER;
    IForwardedRecord* pRecord = nullptr;
    if (pStandIn == nullptr || FAILED(pStandIn->QueryInterface(IID_IForwardedRecord, reinterpret_cast<void**>(&pRecord))))
        return E_INVALIDARG;
    const HRESULT hr = pRecord->GetStatistics(pStatistics);
    pRecord->Release();
    return hr;
}

inline HRESULT GetForwardedMessages(IBaseFilter* pStandIn, std::vector<SForwardedMessage>* pMessages) {
    if (pMessages == nullptr) return E_POINTER;
    IForwardedRecord* pRecord = nullptr;
    if (pStandIn == nullptr || FAILED(pStandIn->QueryInterface(IID_IForwardedRecord, reinterpret_cast<void**>(&pRecord))))
        return E_INVALIDARG;
    const HRESULT hr = pRecord->GetMessages(pMessages);
    pRecord->Release();
    return hr;
}

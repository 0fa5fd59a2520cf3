#pragma once
// A stand-in for the sibling decoder filter, "Kestrival VBI Decoder": a filter without
// pins that implements IServiceInfoSink and records every message it receives. The host
// adds it to a graph under that name (kVbiDecoderFilterName); the section filter of the
// same graph then forwards its SDT, EIT and TDT contents to it.
//
// The blocks are the sender's only for the duration of the call, so the stand-in copies
// each block and what it points to (the SDT record array, the EIT name and text) while
// the call runs.

#include <cstdio>
#include <string>
#include <vector>

#include "forwarding/ServiceInfoSink.h"
#include "platform/base/FilterInterfaces.h"
#include "platform/base/Guid.h"
#include "platform/base/Types.h"

inline constexpr CLSID CLSID_VbiDecoderStandIn = MakeGuid("{3F7A2C61-95D4-4E08-B1A7-6C2E90D45B13}");

// One message as the stand-in received it.
struct SForwardedMessage {
    DWORD reserved = 0;
    DWORD code = 0;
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

// A new stand-in with one reference.
HRESULT CreateVbiDecoderStandIn(IBaseFilter** ppFilter);

// A copy of what the stand-in has received so far, in arrival order. E_INVALIDARG when
// the filter is not a stand-in.
HRESULT GetForwardedMessages(IBaseFilter* pStandIn, std::vector<SForwardedMessage>* pMessages);

// One message decoded into readable lines, each ending in a newline: services with their
// names; an event's service, start, end, duration, name and text; the TDT's date and time.
std::string FormatForwardedMessage(const SForwardedMessage& message);

// Every message that the stand-in has received, as FormatForwardedMessage gives them,
// after a line with their number. A filter that is not a stand-in prints one line that
// says so.
void PrintForwardedMessages(IBaseFilter* pStandIn, FILE* out);

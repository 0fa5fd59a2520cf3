#pragma once
// The MPEG-2 demultiplexer's interfaces: PID mapping on an output pin (IMPEG2PIDMap) and
// output pin management on the filter (IMpeg2Demultiplexer).

#include "platform/base/FilterInterfaces.h"
#include "platform/base/Guid.h"
#include "platform/base/MediaTypes.h"
#include "platform/base/Types.h"
#include "platform/base/Unknown.h"

#ifdef _WIN32
#include "platform/base/SystemHeaders.h"
#else

// What an output pin delivers for a mapped PID.
enum MEDIA_SAMPLE_CONTENT {
    MEDIA_TRANSPORT_PACKET = 0,   // whole transport packets
    MEDIA_ELEMENTARY_STREAM = 1,  // the PES payload
    MEDIA_MPEG2_PSI = 2,          // one complete section per sample
    MEDIA_TRANSPORT_PAYLOAD = 3   // the packets' payload bytes
};

struct PID_MAP {
    ULONG ulPID;
    MEDIA_SAMPLE_CONTENT MediaSampleContent;
};

inline constexpr CLSID CLSID_MPEG2Demultiplexer = MakeGuid("{AFB6C280-2C41-11D3-8A60-0000F81E0E4A}");
inline constexpr IID IID_IMPEG2PIDMap = MakeGuid("{AFB6C2A1-2C41-11D3-8A60-0000F81E0E4A}");
inline constexpr IID IID_IEnumPIDMap = MakeGuid("{AFB6C2A2-2C41-11D3-8A60-0000F81E0E4A}");
inline constexpr IID IID_IMpeg2Demultiplexer = MakeGuid("{436EEE9C-264F-4242-90E1-4E330C107512}");

struct IEnumPIDMap : public IUnknown {
    STDMETHOD(Next)(ULONG cRequest, PID_MAP* pPIDMap, ULONG* pcReceived) = 0;
    STDMETHOD(Skip)(ULONG cRecords) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumPIDMap** ppIEnumPIDMap) = 0;
};

struct IMPEG2PIDMap : public IUnknown {
    STDMETHOD(MapPID)(ULONG culPID, ULONG* pulPID, MEDIA_SAMPLE_CONTENT MediaSampleContent) = 0;
    STDMETHOD(UnmapPID)(ULONG culPID, ULONG* pulPID) = 0;
    // May return E_NOTIMPL.
    STDMETHOD(EnumPIDMap)(IEnumPIDMap** pIEnumPIDMap) = 0;
};

struct IMpeg2Demultiplexer : public IUnknown {
    STDMETHOD(CreateOutputPin)(AM_MEDIA_TYPE* pMediaType, LPWSTR pszPinName, IPin** ppIPin) = 0;
    STDMETHOD(SetOutputPinMediaType)(LPWSTR pszPinName, AM_MEDIA_TYPE* pMediaType) = 0;
    STDMETHOD(DeleteOutputPin)(LPWSTR pszPinName) = 0;
};

#endif  // _WIN32

#pragma once
// The file source that the host puts at the head of the graph: it reads a transport stream
// or a section file and pushes it, on a thread of its own, through its one output pin,
// "Output" (MEDIATYPE_Stream with MEDIASUBTYPE_MPEG2_TRANSPORT or MEDIASUBTYPE_SectionFile).
//
// Load opens the file and finds its format from its first bytes (DetectInputFormat in
// platform/runtime/InputFormat.h): a transport stream when a run of packets shows up, else
// a section file when the leading bytes split into complete sections with no damage, or
// when the first section is a long one whose CRC_32 holds (damage further on then only
// ends the sections that the demultiplexer delivers). A media type given to Load with one
// of the two subtypes is taken as it is, without looking at the data.
//
// Load fails, with a text for the user that GetErrorText gives, with:
//   E_POINTER                 no file name
//   E_INVALIDARG              a name that cannot be converted to a path
//   E_FILE_NOT_FOUND          the file (or a folder on its path) does not exist
//   E_ACCESSDENIED            the file may not be read
//   E_READ_FAULT              it cannot be read (a folder, an I/O error)
//   VFW_E_UNKNOWN_FILE_TYPE   it is empty, or neither a transport stream nor a section file
//   VFW_E_TYPE_NOT_ACCEPTED   the media type given is not one of the two
//   VFW_E_ALREADY_CONNECTED   the output pin is connected: load before building the graph
//   VFW_E_NOT_STOPPED         the filter is not stopped
//
// The name is the path's bytes in the wide form of platform/runtime/WideText.h (bytes that
// are no UTF-8 as U+DC80 + byte), so that any path opens; messages show such a byte as \xHH.
//
// Streaming: leaving the stopped state opens the file again and starts the thread, which
// delivers the file from its start and then the end of the stream. Unpaced, a regular file
// goes out in 1 MiB samples that point into a mapping of it, 8 MiB mapped at a time (no
// copy); what the mapping did not reach (the part of a file that grew) and any other file
// is read in chunks of kFileSourceChunkSize. A read error on the way raises EC_ERRORABORT
// and ends the stream. Stopping ends the thread and waits for it; the next run starts again
// from the beginning.
//
// A file that another program cuts short while it is read never ends the process: a read
// of a mapped page past the new end (which the system answers with SIGBUS) finds zeros
// instead, the pages from there to the end of that mapping being replaced by a process-wide
// SIGBUS handler that knows the source's mappings (faults elsewhere go on to the handler
// that was there before, or end the process as they would have). The source sees the cut
// when the sample comes back, or by the file's size before the next sample, or by a pass
// that ends before the size the file had at Load, and ends the stream as for a
// read error, with the text "PATH: the file was cut short at byte N" (N: the size it has
// then). Samples that someone downstream still holds at the end of the run stay valid until
// the source stops.
//
// The packet limit (ISourcePacketLimit) ends the stream of a transport stream after its
// first packet unit and so many more: exactly that many packets reach downstream. It takes
// effect when the source next leaves the stopped state, counts over all passes of a loop,
// and is ignored for a section file.
//
// Pacing (IFileSourcePacing) is off by default: the chunks go out as fast as downstream
// takes them. Paced, the source delivers smaller chunks at the speed the stream plays at and
// may start the file again at its end instead of ending the stream.

#include <cstdint>

#include "platform/base/FilterInterfaces.h"
#include "platform/base/Guid.h"
#include "platform/base/MediaTypes.h"
#include "platform/base/Types.h"
#include "platform/base/Unknown.h"

inline constexpr IID IID_IFileSourceInfo = MakeGuid("{87D4579B-77AE-4DA2-828F-C8CD262FBDA3}");
inline constexpr CLSID CLSID_FileSource = MakeGuid("{D3275F14-CEA6-43E2-A15B-0BD8E589B2AE}");

inline constexpr HRESULT E_FILE_NOT_FOUND = static_cast<HRESULT>(0x80070002u);
inline constexpr HRESULT E_READ_FAULT = static_cast<HRESULT>(0x8007001Eu);

inline constexpr size_t kFileSourceChunkSize = 128 * 1024;

#ifdef _WIN32
// IFileSourceFilter, E_ACCESSDENIED and VFW_E_UNKNOWN_FILE_TYPE are the system's; the
// name that Load takes is the path as Windows names it (UTF-16).
#include "platform/base/SystemHeaders.h"
#else
inline constexpr IID IID_IFileSourceFilter = MakeGuid("{56A868A6-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
inline constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = static_cast<HRESULT>(0x80040240u);

struct IFileSourceFilter : public IUnknown {
    // pmt may be null.
    STDMETHOD(Load)(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) = 0;
    // *ppszFileName is CoTaskMemAlloc'd (the caller frees it); pmt, when not null, receives
    // the output type (the caller frees it with FreeMediaType). E_FAIL when nothing is loaded.
    STDMETHOD(GetCurFile)(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) = 0;
};
#endif  // _WIN32

// The host's view of the source's progress and errors; callable from any thread.
struct IFileSourceInfo : public IUnknown {
    // Bytes delivered in the current (or last) run, and the file's size at Load.
    STDMETHOD(GetProgress)(uint64_t* pBytesRead, uint64_t* pBytesTotal) = 0;
    // The text of the last failure of Load or of a read while streaming, naming the file,
    // cut to cchText - 1 characters and terminated. S_FALSE, with an empty text, when
    // there was none.
    STDMETHOD(GetErrorText)(char* pszText, ULONG cchText) = 0;
};

inline constexpr IID IID_IFileSourcePacing = MakeGuid("{54FBEE21-528D-4A47-8518-6C8F243DB81A}");

struct SFileSourcePacing {
    // A transport stream goes out at the pace of its PCRs: those of the first PID that
    // carries one, with a jump back or of more than a second taken as a new time base.
    bool byPcr = false;
    // Bits per second for what no PCR paces: a section file, a stream without PCRs, the
    // bytes before the first PCR. 0: as fast as downstream takes them.
    uint64_t bitRate = 0;
    // At the end of the file, start again from its beginning (the progress starts again
    // too) instead of ending the stream.
    bool loop = false;
};

// How the source delivers; callable from any thread.
struct IFileSourcePacing : public IUnknown {
    // Takes effect when the source next leaves the stopped state. E_POINTER for null.
    STDMETHOD(SetPacing)(const SFileSourcePacing* pPacing) = 0;
    // How many times the current (or last) run started the file again.
    STDMETHOD(GetLoopCount)(uint64_t* pCount) = 0;

protected:
    ~IFileSourcePacing() = default;
};

inline constexpr IID IID_ISourcePacketLimit = MakeGuid("{A41C7B90-5E2D-4F63-8B17-3D9E0C6F2A58}");

// Where every source of the program (the file source and the live sources) ends its stream
// after a number of transport packets; callable from any thread.
struct ISourcePacketLimit : public IUnknown {
    // The stream ends after this many transport packets (0: no limit). Takes effect when
    // the source next leaves the stopped state; ignored for a section file.
    STDMETHOD(SetPacketLimit)(uint64_t packets) = 0;

protected:
    ~ISourcePacketLimit() = default;
};

// A new file source with one reference.
HRESULT CreateFileSource(IBaseFilter** ppFilter);

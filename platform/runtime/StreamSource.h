#pragma once
// The source for "-" as input: a transport stream or a section file read from standard
// input (or from another descriptor that is given), with the output pin and interfaces of
// the file source (platform/runtime/FileSource.h) and ILiveSource (LiveSource.h).
//
// Load reads the head of the stream to find its format, as the file source does from a
// file (platform/runtime/InputFormat.h): a run of transport packets, else complete
// sections. It reads until the head is complete (kInputTransportHead, 256 KiB, or
// kInputSectionHead, 4 MiB, of what may be sections), the input ends, the load deadline
// (ILiveSource::SetLoadDeadline) passes, a signal interrupts the wait (a read or poll that
// returns EINTR: the program's SIGINT handler goes without SA_RESTART), or the head holds a
// packet limit's packets; the format is then found from what has come (a transport stream
// needs a few packets). What it read goes out first when the graph runs; the rest follows as
// it arrives, up to the end of the input, which ends the stream. Nothing is read twice: a run
// after a stop goes on where the last one stopped. GetProgress counts the bytes delivered,
// with a total of 0; the statistics count the head's bytes with the moments they came in.
// Messages name the input by the name given to Load.

#include "platform/base/FilterInterfaces.h"
#include "platform/base/Guid.h"

inline constexpr CLSID CLSID_StreamSource = MakeGuid("{2E9B04C7-61D3-4A8F-B5E0-7C3D91A6F258}");

// The name that stands for standard input.
inline constexpr char kStandardInputName[] = "-";

// A new source with one reference that reads `fd` (standard input by default). With
// `closeWithSource` the descriptor is the source's: it closes it when it goes (or at once
// when it cannot be made); else the caller keeps it open for as long as the source lives.
HRESULT CreateStreamSource(IBaseFilter** ppFilter, int fd = 0, bool closeWithSource = false);

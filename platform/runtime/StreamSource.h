#pragma once
// The source for "-" as input: a transport stream or a section file read from standard
// input (or from another descriptor that is given), with the output pin and interfaces of
// the file source (platform/runtime/FileSource.h) and ILiveSource (LiveSource.h).
//
// Load reads the head of the stream to find its format, as the file source does from a
// file: a run of transport packets, else complete sections. What it read goes out first
// when the graph runs; the rest follows as it arrives, up to the end of the input, which
// ends the stream. Nothing is read twice: a run after a stop goes on where the last one
// stopped. GetProgress counts the bytes delivered, with a total of 0.

#include "platform/base/FilterInterfaces.h"
#include "platform/base/Guid.h"

inline constexpr CLSID CLSID_StreamSource = MakeGuid("{2E9B04C7-61D3-4A8F-B5E0-7C3D91A6F258}");

// The name that stands for standard input.
inline constexpr char kStandardInputName[] = "-";

// A new source with one reference that reads `fd` (standard input by default; the source
// does not close it).
HRESULT CreateStreamSource(IBaseFilter** ppFilter, int fd = 0);

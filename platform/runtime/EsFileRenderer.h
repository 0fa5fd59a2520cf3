#pragma once
// A renderer that writes the elementary stream it receives to a file, so that what a
// viewing delivered can be read back byte for byte.
//
// One input pin, "In", that accepts every media type. Each time the filter leaves the
// stopped state it opens the file (creating it empty when it does not exist); the first
// sample of the run empties it, and the bytes of every sample are appended in order and
// flushed, and the file is closed when the filter stops. So after a stop the file holds
// exactly what the last run that delivered anything delivered: a run without samples (the
// graph running on after a viewing stopped) leaves the file as it was. At the end of the stream it reports EC_COMPLETE as every renderer
// does. A file that cannot be created makes the pause fail (E_FAIL), which leaves the graph
// stopped.

#include <string>

#include "platform/base/FilterInterfaces.h"
#include "platform/base/Guid.h"
#include "platform/base/Types.h"

inline constexpr CLSID CLSID_EsFileRenderer = MakeGuid("{6B1E5C1D-8F7A-4C52-9E0B-3D2A4F61C7E8}");

// On Windows the renderer is also made through COM (the host module, CLSID_EsFileRenderer)
// and is then given its file through IFileSinkFilter::SetFileName while it is stopped; it
// says it is a renderer through IAMFilterMiscFlags, so that the system's graph counts its
// end of stream. A renderer without a file fails the pause as above.

// A new file renderer that writes to `path` (UTF-8; on Windows it may be empty, to be given
// through IFileSinkFilter), with one reference.
HRESULT CreateEsFileRenderer(const std::string& path, IBaseFilter** ppFilter);

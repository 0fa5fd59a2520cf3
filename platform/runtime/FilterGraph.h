#pragma once
// The filter graph that the host builds and runs, and the renderer it puts behind pins that
// it renders.
//
// The graph holds a reference on every filter added to it, in the order they were added;
// EnumFilters lists them in that order. Connect tries the output pin's and the input pin's
// proposed types directly (no intermediate filters are inserted). Render connects an output
// pin to a new null renderer ("Null Renderer"), which accepts every type and discards the
// samples. Run, Pause and Stop change the filters' states, downstream filters first.
//
// Events: filters notify through IMediaEventSink from any thread; the host reads the queue
// through IMediaEvent. EC_COMPLETE from the renderers (filters with input pins and no output
// pins) is collected: the host sees one EC_COMPLETE once every renderer that was connected
// when the graph left the stopped state has reported it. Every other event is queued as it
// came.
//
// Run, Pause, Stop, GetState, FindFilterByName and the event methods may be called while
// streaming threads deliver; a streaming thread must not call Run, Pause or Stop itself
// (stopping waits for the streaming threads to leave).

#include <string>

#include "platform/base/FilterInterfaces.h"
#include "platform/base/GraphInterfaces.h"
#include "platform/base/Types.h"

// A new, empty filter graph with one reference.
HRESULT CreateFilterGraph(IGraphBuilder** ppGraph);

// A new null renderer with one reference: one input pin, "In", that accepts every media
// type, discards what it receives and reports EC_COMPLETE at the end of the stream.
HRESULT CreateNullRenderer(IBaseFilter** ppFilter);

// Makes Render on a graph of CreateFilterGraph put file renderers (EsFileRenderer.h)
// behind the demultiplexer's viewing pins: a pin named "MpegVideo" gets one that writes
// <directory>/video.es and a pin named "MpegAudio" one that writes <directory>/audio.es
// (under the names "Video File Renderer" and "Audio File Renderer"). Every other pin keeps
// the null renderer, and an empty directory turns the file renderers off again. Pins
// rendered before the call keep their renderers. E_POINTER without a graph, E_NOINTERFACE
// for a graph of another kind.
HRESULT SetGraphRenderDirectory(IUnknown* pGraph, const std::string& directory);

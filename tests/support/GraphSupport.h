#pragma once
// The tests' filter graph: the host runtime's graph or, on Windows, the system's filter
// graph manager, and a filter of the platform's own that is none of ours.

#ifdef _WIN32
#include "platform/base/SystemHeaders.h"

// A graph of the system's filter graph manager (CLSID_FilterGraph), on a thread that COM
// has been set up for.
inline HRESULT CreateFilterGraph(IGraphBuilder** ppGraph) {
    if (ppGraph == nullptr) return E_POINTER;
    *ppGraph = nullptr;
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) return hr;
    return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                            reinterpret_cast<void**>(ppGraph));
}

// The system's null renderer, a filter with one input that discards what it receives.
inline HRESULT CreateNullRenderer(IBaseFilter** ppFilter) {
    if (ppFilter == nullptr) return E_POINTER;
    *ppFilter = nullptr;
    // {C1F400A4-3F08-11D3-9F0B-006008039E37}
    static constexpr CLSID kNullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) return hr;
    return CoCreateInstance(kNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                            reinterpret_cast<void**>(ppFilter));
}
#else
#include "platform/runtime/FilterGraph.h"
#endif

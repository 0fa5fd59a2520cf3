#pragma once
// The tests' filter graph: the host runtime's graph or, on Windows, the system's filter
// graph manager, and a filter of the platform's own that is none of ours. On Windows the
// host's filters (the VBI decoder stand-in, the demultiplexer, the file source and
// renderer) come from the host module through its class factory: HostFilters.cpp gives
// the runtime's Create* functions so.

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

// A filter of the host module (KestrivalHost.ax, KESTRIVAL_HOST_MODULE_FILE given by the
// build) made through its class factory, as a host beside the module makes it. The module
// stays loaded for the rest of the process: its objects may outlive any one test.
inline HRESULT CreateHostModuleFilter(REFCLSID clsid, IBaseFilter** ppFilter) {
    if (ppFilter == nullptr) return E_POINTER;
    *ppFilter = nullptr;
#ifdef KESTRIVAL_HOST_MODULE_FILE
    static const HMODULE module = LoadLibraryA(KESTRIVAL_HOST_MODULE_FILE);
    if (module == nullptr) return HRESULT_FROM_WIN32(GetLastError());
    typedef HRESULT(STDAPICALLTYPE * GetClassObjectFunction)(REFCLSID, REFIID, void**);
    auto getClassObject = reinterpret_cast<GetClassObjectFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    if (getClassObject == nullptr) return E_NOINTERFACE;
    IClassFactory* pFactory = nullptr;
    HRESULT hr = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&pFactory));
    if (FAILED(hr)) return hr;
    hr = pFactory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(ppFilter));
    pFactory->Release();
    return hr;
#else
    (void)clsid;
    return REGDB_E_CLASSNOTREG;
#endif
}
#else
#include "platform/runtime/FilterGraph.h"
#endif

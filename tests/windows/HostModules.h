#pragma once
// What the Windows tests that build graphs of the system's filter graph manager share: the
// modules loaded by path with their objects made through their class factories (as a host
// that finds no registration makes them), and the table graph that the program builds:
// file source -> MPEG-2 demultiplexer -> section filter.

#include <gtest/gtest.h>

#include "platform/base/SystemHeaders.h"

#include <string>
#include <vector>

#include "platform/base/MediaType.h"
#include "platform/base/MediaTypes.h"
#include "platform/base/Mpeg2Interfaces.h"

namespace host_modules {

template <class T>
T* Query(IUnknown* pUnknown, REFIID riid) {
    void* pv = nullptr;
    return pUnknown != nullptr && SUCCEEDED(pUnknown->QueryInterface(riid, &pv)) ? static_cast<T*>(pv) : nullptr;
}

inline std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A module loaded by path, its objects made through its class factory.
class CLoadedModule {
public:
    explicit CLoadedModule(const char* path) : m_module(LoadLibraryA(path)) {}
    ~CLoadedModule() {
        if (m_module != nullptr) FreeLibrary(m_module);
    }
    CLoadedModule(const CLoadedModule&) = delete;
    CLoadedModule& operator=(const CLoadedModule&) = delete;

    bool Loaded() const { return m_module != nullptr; }
    template <class F>
    F Entry(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m_module, name)));
    }
    HRESULT Create(REFCLSID clsid, REFIID riid, void** ppv) const {
        *ppv = nullptr;
        typedef HRESULT(STDAPICALLTYPE * GetClassObjectFunction)(REFCLSID, REFIID, void**);
        auto getClassObject = Entry<GetClassObjectFunction>("DllGetClassObject");
        if (getClassObject == nullptr) return E_NOINTERFACE;
        IClassFactory* pFactory = nullptr;
        HRESULT hr = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&pFactory));
        if (FAILED(hr)) return hr;
        hr = pFactory->CreateInstance(nullptr, riid, ppv);
        pFactory->Release();
        return hr;
    }
    HRESULT Create(REFCLSID clsid, IBaseFilter** ppFilter) const {
        return Create(clsid, IID_IBaseFilter, reinterpret_cast<void**>(ppFilter));
    }

private:
    HMODULE m_module;
};

inline IPin* Pin(IBaseFilter* pFilter, const wchar_t* name) {
    IPin* pPin = nullptr;
    return SUCCEEDED(pFilter->FindPin(name, &pPin)) ? pPin : nullptr;
}

// Connects the pin named `out` of one filter straight to the pin named `in` of another.
inline HRESULT Connect(IGraphBuilder* pGraph, IBaseFilter* pFrom, const wchar_t* out, IBaseFilter* pTo,
                       const wchar_t* in) {
    IPin* pOut = nullptr;
    IPin* pIn = nullptr;
    HRESULT hr = pFrom->FindPin(out, &pOut);
    if (SUCCEEDED(hr)) hr = pTo->FindPin(in, &pIn);
    if (SUCCEEDED(hr)) hr = pGraph->ConnectDirect(pOut, pIn, nullptr);
    if (pOut != nullptr) pOut->Release();
    if (pIn != nullptr) pIn->Release();
    return hr;
}

// Loads INPUT into the source and builds source -> demultiplexer -> section filter in the
// graph, the demultiplexer's "PSI" pin carrying the PIDs given, as the program builds it.
inline void BuildTableGraph(IGraphBuilder* pGraph, IBaseFilter* pSource, IBaseFilter* pDemuxFilter,
                            IBaseFilter* pFilter, const std::string& input, std::vector<ULONG> pids) {
    auto* pLoad = Query<IFileSourceFilter>(pSource, IID_IFileSourceFilter);
    ASSERT_NE(pLoad, nullptr);
    const HRESULT hrLoad = pLoad->Load(Widen(input).c_str(), nullptr);
    pLoad->Release();
    ASSERT_EQ(hrLoad, S_OK) << input;
    ASSERT_EQ(pGraph->AddFilter(pSource, L"File Source"), S_OK);
    ASSERT_EQ(pGraph->AddFilter(pDemuxFilter, L"MPEG-2 Demultiplexer"), S_OK);
    ASSERT_EQ(pGraph->AddFilter(pFilter, L"Kestrival PSIP/SI Filter"), S_OK);
    ASSERT_EQ(Connect(pGraph, pSource, L"Output", pDemuxFilter, L"Input"), S_OK);

    auto* pDemux = Query<IMpeg2Demultiplexer>(pDemuxFilter, IID_IMpeg2Demultiplexer);
    ASSERT_NE(pDemux, nullptr);
    CMediaType sections(&MEDIATYPE_MPEG2_SECTIONS);
    wchar_t name[] = L"PSI";
    IPin* pSectionPin = nullptr;
    const HRESULT hrPin = pDemux->CreateOutputPin(&sections, name, &pSectionPin);
    pDemux->Release();
    ASSERT_EQ(hrPin, S_OK);
    ASSERT_EQ(Connect(pGraph, pDemuxFilter, L"PSI", pFilter, L"Input"), S_OK);
    auto* pMap = Query<IMPEG2PIDMap>(pSectionPin, IID_IMPEG2PIDMap);
    pSectionPin->Release();
    ASSERT_NE(pMap, nullptr);
    EXPECT_EQ(pMap->MapPID(static_cast<ULONG>(pids.size()), pids.data(), MEDIA_MPEG2_PSI), S_OK);
    pMap->Release();
}

}  // namespace host_modules

// KestrivalHost.ax: the filters that a Windows host may not find on its system, as an
// in-process COM server beside kestrival.exe: the MPEG-2 demultiplexer (Wine has none), the
// push file source for transport streams and section files, the elementary stream file
// renderer and the sibling decoder's stand-in. They are the Linux runtime's filters, built
// over the system's headers.
//
// The module registers nothing: it has no DllRegisterServer. Its demultiplexer answers the
// system demultiplexer's CLSID, and a registration of it would stand over the system's own
// where there is one (or where one is installed later). A host activates it from the file
// beside it (CoCreateInstance first, this module when the class is not registered).

#include <windows.h>

#include <atomic>
#include <new>

#include "host/HostModule.h"
#include "platform/base/ComRuntime.h"
#include "platform/base/Mpeg2Interfaces.h"
#include "platform/base/Unknown.h"
#include "platform/runtime/EsFileRenderer.h"
#include "platform/runtime/FileSource.h"
#include "platform/runtime/Mpeg2Demultiplexer.h"
#include "platform/runtime/VbiDecoderStandIn.h"

namespace {

std::atomic<LONG> g_cLocks{0};

HRESULT CreateRenderer(IBaseFilter** ppFilter) { return CreateEsFileRenderer(std::string(), ppFilter); }

struct SHostClass {
    const CLSID* clsid;
    HRESULT (*create)(IBaseFilter** ppFilter);
};

const SHostClass kClasses[] = {
    {&CLSID_MPEG2Demultiplexer, CreateMpeg2Demultiplexer},
    {&CLSID_FileSource, CreateFileSource},
    {&CLSID_EsFileRenderer, CreateRenderer},
    {&CLSID_VbiDecoderStandIn, CreateVbiDecoderStandIn},
};

// One factory per DllGetClassObject; it counts among the module's live objects.
class CHostFactory final : public IClassFactory, public CBaseObject {
public:
    explicit CHostFactory(const SHostClass& cls) : CBaseObject("host class factory"), m_class(cls) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_cRef); }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG left = --m_cRef;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // The filters stand alone: no aggregation.
    STDMETHODIMP CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
        IBaseFilter* pFilter = nullptr;
        const HRESULT hr = m_class.create(&pFilter);
        if (FAILED(hr)) return hr;
        if (pFilter == nullptr) return E_OUTOFMEMORY;
        const HRESULT hrQuery = pFilter->QueryInterface(riid, ppv);
        pFilter->Release();
        return hrQuery;
    }
    STDMETHODIMP LockServer(BOOL fLock) override {
        CountServerLock(g_cLocks, fLock);
        return S_OK;
    }

private:
    ~CHostFactory() override = default;
    std::atomic<LONG> m_cRef{0};
    const SHostClass& m_class;
};

}  // namespace

extern "C" {

// The module takes the thread notifications: its statically linked runtime and the decoders'
// per-thread caches end their threads' parts on them.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!(riid == IID_IUnknown) && !(riid == IID_IClassFactory)) return E_NOINTERFACE;
    for (const SHostClass& cls : kClasses) {
        if (!(*cls.clsid == rclsid)) continue;
        auto* pFactory = new (std::nothrow) CHostFactory(cls);
        if (pFactory == nullptr) return E_OUTOFMEMORY;
        pFactory->AddRef();
        *ppv = static_cast<IClassFactory*>(pFactory);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() {
    return CBaseObject::ObjectsActive() == 0 && g_cLocks.load() == 0 ? S_OK : S_FALSE;
}

}  // extern "C"

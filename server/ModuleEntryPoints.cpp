// The module's entry points. The loader runs the module's load and unload work when it
// loads and unloads the module (on Windows it calls DllMain itself; elsewhere the
// constructor and destructor below call it with the handle of the host's loader), and COM
// finds the other four by name.

#include <new>

#include "pages/PageResources.h"
#include "platform/base/ComRuntime.h"
#include "platform/base/DialogResources.h"
#include "platform/base/SystemFunctions.h"
#include "server/ClassFactory.h"
#include "server/FactoryTemplates.h"
#include "server/Registration.h"

namespace {

// The system the module runs on, as GetVersionExA names it; 1 when that call fails.
DWORD g_amPlatform = 1;

void CallInitRoutines(BOOL bLoading) {
    for (int i = 0; i < g_cTemplates; ++i)
        if (g_Templates[i].m_lpfnInit != nullptr) g_Templates[i].m_lpfnInit(bLoading, g_Templates[i].m_ClsID);
}

}  // namespace

extern "C" {

// The thread notifications stay on: the statically linked runtime and the decoders'
// per-thread caches end their threads' parts on them.
BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID) {
    if (dwReason == DLL_PROCESS_ATTACH) {
        OSVERSIONINFOA version{};
        version.dwOSVersionInfoSize = sizeof version;
        g_amPlatform = GetVersionExA(&version) ? version.dwPlatformId : 1;
        SetModuleInstance(hInstance);
        CallInitRoutines(TRUE);
    } else if (dwReason == DLL_PROCESS_DETACH) {
        CallInitRoutines(FALSE);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!(riid == IID_IUnknown) && !(riid == IID_IClassFactory)) return E_NOINTERFACE;
    const CFactoryTemplate* pTemplate = FindFactoryTemplate(rclsid);
    // A template whose class is not built into the module cannot make objects.
    if (pTemplate == nullptr || pTemplate->CreationFunction() == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
    auto* pFactory = new (std::nothrow) CClassFactory(pTemplate);
    if (pFactory == nullptr) return E_OUTOFMEMORY;
    pFactory->AddRef();
    *ppv = static_cast<IClassFactory*>(pFactory);
    return S_OK;
}

STDAPI DllCanUnloadNow() { return CClassFactory::IsLocked() ? S_FALSE : S_OK; }

STDAPI DllRegisterServer() { return RegisterModule(TRUE); }

STDAPI DllUnregisterServer() { return RegisterModule(FALSE); }

}  // extern "C"

#ifndef _WIN32
namespace {

__attribute__((constructor)) void LoadModule() {
    DllMain(LoadModuleResources(&GetPageResources()), DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void UnloadModule() { DllMain(GetModuleInstance(), DLL_PROCESS_DETACH, nullptr); }

}  // namespace
#endif  // _WIN32

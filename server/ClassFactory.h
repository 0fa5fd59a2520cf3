#pragma once
// The module's class factory: one per DllGetClassObject call, bound to a factory template.
// It counts among the module's live objects, and LockServer counts the server locks; the
// module may unload only when both counts are 0.

#include "platform/base/ComRuntime.h"
#include "platform/base/Unknown.h"
#include "server/FactoryTemplates.h"

class CClassFactory final : public IClassFactory, public CBaseObject {
public:
    explicit CClassFactory(const CFactoryTemplate* pTemplate);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // Creates the template's object and hands out riid of it. E_POINTER for a null ppv;
    // E_NOINTERFACE for an outer object with another IID than IUnknown; the creation's error
    // (E_OUTOFMEMORY when it gives no object and no error).
    STDMETHODIMP CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) override;
    STDMETHODIMP LockServer(BOOL fLock) override;

    // Whether the module may be unloaded: no live objects (factories among them) and no locks.
    static BOOL IsLocked();

private:
    ~CClassFactory() override = default;

    std::atomic<LONG> m_cRef{0};
    const CFactoryTemplate* const m_pTemplate;
};

/*
 * Makes COM objects from one factory template and reports whether the module must stay loaded. A
 * new factory has a reference count of 0, so its creator must call AddRef before handing it out;
 * the Release that returns the count to 0 deletes it. The lock count is shared by all factories.
 */
#include "server/ClassFactory.h"

namespace {

std::atomic<LONG> g_cLocked{0};

}  // namespace

CClassFactory::CClassFactory(const CFactoryTemplate* pTemplate) : CBaseObject("Class factory"), m_pTemplate(pTemplate) {}

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef() { return static_cast<ULONG>(m_cRef.fetch_add(1) + 1); }

STDMETHODIMP_(ULONG) CClassFactory::Release() {
    // Kept in a local because the member no longer exists once delete has run.
    const LONG count = m_cRef.fetch_sub(1) - 1;
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
}

STDMETHODIMP CClassFactory::CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // An aggregated object is held through its own IUnknown.
    if (pUnkOuter != nullptr && !(riid == IID_IUnknown)) return E_NOINTERFACE;

    HRESULT hr = S_OK;
    CUnknown* pObject = m_pTemplate->CreateInstance(pUnkOuter, &hr);
    if (pObject == nullptr) return SUCCEEDED(hr) ? E_OUTOFMEMORY : hr;
    // This method holds no reference yet, so the half-made object is deleted directly.
    if (FAILED(hr)) {
        delete pObject;
        return hr;
    }
    // Hold the object while asking it for the interface, so that a refusal destroys it.
    pObject->NonDelegatingAddRef();
    hr = pObject->NonDelegatingQueryInterface(riid, ppv);
    pObject->NonDelegatingRelease();
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

STDMETHODIMP CClassFactory::LockServer(BOOL fLock) {
    CountServerLock(g_cLocked, fLock);
    return S_OK;
}

// TRUE means stay loaded: one live object or one lock is enough.
BOOL CClassFactory::IsLocked() { return g_cLocked.load() > 0 || CBaseObject::ObjectsActive() > 0 ? TRUE : FALSE; }

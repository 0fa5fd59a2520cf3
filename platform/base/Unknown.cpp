/*
 * Implements the identity and reference counting that COM objects share, together with a count of
 * live objects. A stand-alone object is its own owner through the inner unknown, while an
 * aggregated one names the outer object as owner. The release that brings the count to 0 deletes
 * the object, and its base destructor then lowers the live count.
 */
#include "platform/base/Unknown.h"

namespace {

std::atomic<LONG> g_cActiveObjects{0};

}  // namespace

CBaseObject::CBaseObject(const char* pName) : m_pName(pName) {
    g_cActiveObjects.fetch_add(1, std::memory_order_relaxed);
}

CBaseObject::~CBaseObject() { g_cActiveObjects.fetch_sub(1, std::memory_order_release); }

LONG CBaseObject::ObjectsActive() { return g_cActiveObjects.load(std::memory_order_acquire); }

CUnknown::CUnknown(const char* pName, LPUNKNOWN pOuter)
    : CBaseObject(pName), m_innerUnknown(this), m_pOwner(pOuter != nullptr ? pOuter : &m_innerUnknown) {}

CUnknown::~CUnknown() = default;

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown) return GetInterface(&m_innerUnknown, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef() {
    return static_cast<ULONG>(m_cRef.fetch_add(1, std::memory_order_relaxed) + 1);
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease() {
    const LONG count = m_cRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) {
        // Hold the count above 0 while the destructor runs, so that a destructor which
        // briefly takes and drops a reference on the object cannot delete it a second time.
        m_cRef.store(1, std::memory_order_relaxed);
        delete this;
        return 0;
    }
    return static_cast<ULONG>(count);
}

HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (pUnk == nullptr) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    *ppv = pUnk;
    // The reference is taken through the pointer being handed out, so it lands on whichever object
    // that pointer's AddRef counts for.
    pUnk->AddRef();
    return S_OK;
}

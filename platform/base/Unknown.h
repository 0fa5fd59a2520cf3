#pragma once
// IUnknown and the object base that every COM object of a module derives from.
//
// An interface is an abstract struct whose pure virtual methods stand in slot order; it
// derives from IUnknown (or from another interface) and adds its own methods after the
// inherited ones. Interfaces have no virtual destructor: objects are destroyed by their last
// Release, never through an interface pointer.
//
// A COM class derives from CUnknown and from the interfaces it implements, puts
// DECLARE_IUNKNOWN in its body and answers its own IIDs in NonDelegatingQueryInterface:
//
//     class CFoo : public CUnknown, public IFoo {
//     public:
//         explicit CFoo(LPUNKNOWN pOuter) : CUnknown("Foo", pOuter) {}
//         DECLARE_IUNKNOWN
//         STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
//             if (ppv != nullptr && riid == IID_IFoo) return GetInterface(static_cast<IFoo*>(this), ppv);
//             return CUnknown::NonDelegatingQueryInterface(riid, ppv);
//         }
//     };
//
// Reference counting follows COM: an object starts at 0, the creator's first
// QueryInterface takes it to 1, AddRef and Release return the new count, and the Release
// that reaches 0 deletes the object. When aggregated, the object's interfaces delegate all
// three IUnknown methods to the outer object; the outer holds the inner object through the
// non-delegating unknown that NonDelegatingQueryInterface(IID_IUnknown) returns.

#include <atomic>

#include "platform/base/Guid.h"
#include "platform/base/Types.h"

// IUnknown is the system's on Windows.
#ifndef _WIN32
struct IUnknown {
    STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) = 0;
    STDMETHOD_(ULONG, AddRef)() = 0;
    STDMETHOD_(ULONG, Release)() = 0;

protected:
    ~IUnknown() = default;
};

typedef IUnknown* LPUNKNOWN;
#endif  // _WIN32

// The object's own IUnknown, which an aggregating outer object uses to reach and own it.
struct INonDelegatingUnknown {
    STDMETHOD(NonDelegatingQueryInterface)(REFIID riid, void** ppv) = 0;
    STDMETHOD_(ULONG, NonDelegatingAddRef)() = 0;
    STDMETHOD_(ULONG, NonDelegatingRelease)() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};

typedef INonDelegatingUnknown* PNDUNKNOWN;

// Counts itself among the module's live objects from construction to destruction.
class CBaseObject {
public:
    explicit CBaseObject(const char* pName);
    virtual ~CBaseObject();
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;

    // The number of objects alive in the process; the module may unload when it is 0.
    static LONG ObjectsActive();

    // A name for debugging; may be null.
    const char* GetName() const { return m_pName; }

private:
    const char* m_pName;
};

// A server's count of IClassFactory::LockServer calls: TRUE adds one, FALSE takes one away,
// and an unlock without its lock leaves the count at 0 rather than below it.
inline void CountServerLock(std::atomic<LONG>& count, BOOL fLock) {
    if (fLock) {
        count.fetch_add(1);
        return;
    }
    LONG current = count.load();
    while (current > 0 && !count.compare_exchange_weak(current, current - 1)) {
    }
}

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    // pName names the object for debugging (may be null). pOuter is the aggregating outer
    // object, or null for an object that stands alone.
    CUnknown(const char* pName, LPUNKNOWN pOuter);
    ~CUnknown() override;

    // Answers IID_IUnknown with the non-delegating unknown; E_POINTER when ppv is null,
    // otherwise E_NOINTERFACE with *ppv set to null.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // Where the interfaces' IUnknown methods go: the outer object when aggregated, the
    // non-delegating unknown otherwise.
    LPUNKNOWN GetOwner() const { return m_pOwner; }

protected:
    // The current count; for tests and diagnostics, as it may change at any moment.
    LONG GetRefCount() const { return m_cRef.load(std::memory_order_relaxed); }

private:
    // The non-delegating unknown seen as an IUnknown, for the outer object and for
    // GetOwner() of an object that is not aggregated.
    class CInnerUnknown final : public IUnknown {
    public:
        explicit CInnerUnknown(CUnknown* pObject) : m_pObject(pObject) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
            return m_pObject->NonDelegatingQueryInterface(riid, ppv);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return m_pObject->NonDelegatingAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_pObject->NonDelegatingRelease(); }

    private:
        CUnknown* m_pObject;
    };

    std::atomic<LONG> m_cRef{0};
    CInnerUnknown m_innerUnknown;
    LPUNKNOWN const m_pOwner;
};

// The interface riid of an object as a T, with a reference that the caller releases; null
// when the object is null or has no such interface.
template <class T>
T* QueryAs(IUnknown* pUnknown, REFIID riid) {
    void* pv = nullptr;
    return pUnknown != nullptr && SUCCEEDED(pUnknown->QueryInterface(riid, &pv)) ? static_cast<T*>(pv) : nullptr;
}

// Hands out pUnk through ppv with a reference added. E_POINTER when ppv is null;
// E_NOINTERFACE with *ppv null when pUnk is null.
HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv);

// The IUnknown methods of a class derived from CUnknown and from one or more interfaces:
// each goes to the owner.
#define DECLARE_IUNKNOWN                                                       \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {            \
        return GetOwner()->QueryInterface(riid, ppv);                          \
    }                                                                          \
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }    \
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }

#pragma once
// Holds the filter's table store still while an in-process reader walks the lists that
// the query interfaces hand out. The guard takes the query lock and then the receive
// lock, in the filter's lock order, and releases both when it goes; section handlers
// wait meanwhile. A reader keeps no pointer into the store past its guard.

#include "platform/base/Guid.h"
#include "platform/base/Types.h"
#include "platform/base/Unknown.h"

// The filter answers QueryInterface for it from any of its interfaces.
inline constexpr IID IID_IStoreReadLock = MakeGuid("{5E0C1B7A-3D2F-4A61-9B8E-7C4D2A1F0E93}");

// In-process only: the locks behind the guard.
struct IStoreReadLock : public IUnknown {
    STDMETHOD_(void, LockStore)() = 0;
    STDMETHOD_(void, UnlockStore)() = 0;

protected:
    ~IStoreReadLock() = default;
};

class CStoreReadGuard {
public:
    // pFilter is the filter or any of its interfaces. Holds nothing when the object has
    // no store (IsHeld then says so).
    explicit CStoreReadGuard(IUnknown* pFilter) {
        if (pFilter != nullptr &&
            SUCCEEDED(pFilter->QueryInterface(IID_IStoreReadLock, reinterpret_cast<void**>(&m_pLock))) &&
            m_pLock != nullptr) {
            m_pLock->LockStore();
        } else {
            m_pLock = nullptr;
        }
    }
    ~CStoreReadGuard() {
        if (m_pLock != nullptr) {
            m_pLock->UnlockStore();
            m_pLock->Release();
        }
    }
    CStoreReadGuard(const CStoreReadGuard&) = delete;
    CStoreReadGuard& operator=(const CStoreReadGuard&) = delete;

    bool IsHeld() const { return m_pLock != nullptr; }

private:
    IStoreReadLock* m_pLock = nullptr;
};

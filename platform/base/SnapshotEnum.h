#pragma once
// An enumerator over a copy of a list taken when it was made (the filters of a graph, the
// PID maps of a pin), with the Next, Skip, Reset and Clone that every such enumerator has.
// Items that are interface pointers are held with a reference for the enumerator's life and
// handed out with one more, which the caller releases.

#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/Unknown.h"

template <class TInterface, class TItem>
class CSnapshotEnum final : public CUnknown, public TInterface {
public:
    CSnapshotEnum(const char* name, REFIID iid, std::vector<TItem> items, size_t position = 0)
        : CUnknown(name, nullptr), m_name(name), m_iid(iid), m_items(std::move(items)), m_position(position) {
        for (TItem& item : m_items) Hold(item);
    }
    ~CSnapshotEnum() override {
        for (TItem& item : m_items) Drop(item);
    }

    // The new enumerator with one reference, as an interface pointer.
    static HRESULT Create(const char* name, REFIID iid, std::vector<TItem> items, TInterface** ppEnum,
                          size_t position = 0) {
        if (ppEnum == nullptr) return E_POINTER;
        auto* pEnum = new CSnapshotEnum(name, iid, std::move(items), position);
        return GetInterface(static_cast<TInterface*>(pEnum), reinterpret_cast<void**>(ppEnum));
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv != nullptr && riid == m_iid) return GetInterface(static_cast<TInterface*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    STDMETHODIMP Next(ULONG count, TItem* pItems, ULONG* pcFetched) override {
        if (pItems == nullptr) return E_POINTER;
        if (pcFetched == nullptr && count != 1) return E_INVALIDARG;
        ULONG fetched = 0;
        while (fetched < count && m_position < m_items.size()) {
            pItems[fetched] = m_items[m_position++];
            Hold(pItems[fetched]);
            ++fetched;
        }
        if (pcFetched != nullptr) *pcFetched = fetched;
        return fetched == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        if (m_items.size() - m_position < count) {
            m_position = m_items.size();
            return S_FALSE;
        }
        m_position += count;
        return S_OK;
    }
    STDMETHODIMP Reset() override {
        m_position = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(TInterface** ppEnum) override { return Create(m_name, m_iid, m_items, ppEnum, m_position); }

private:
    static void Hold(TItem& item) {
        if constexpr (std::is_pointer_v<TItem>) item->AddRef();
    }
    static void Drop(TItem& item) {
        if constexpr (std::is_pointer_v<TItem>) item->Release();
    }

    const char* m_name;
    IID m_iid;
    std::vector<TItem> m_items;
    size_t m_position;
};

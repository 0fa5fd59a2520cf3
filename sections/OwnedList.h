#pragma once
// An ordered vector of owned pointers: the entries, texts and descriptors that a decoded
// object holds. Entries are destroyed with the list, through their own destructors, and
// the list never holds a null entry. Readers see the vector itself, whose storage comes
// from the object pool.

#include <memory>
#include <vector>

#include "sections/ObjectPool.h"

template <class T>
class COwnedList {
public:
    COwnedList() = default;
    ~COwnedList() {
        for (T* p : m_items) delete p;
    }
    COwnedList(const COwnedList&) = delete;
    COwnedList& operator=(const COwnedList&) = delete;

    void Append(std::unique_ptr<T> item) {
        if (!item) return;
        m_items.push_back(item.get());
        item.release();
    }

    // Room for n more items, so that as many Appends grow the vector at most once.
    void Reserve(size_t n) { m_items.reserve(m_items.size() + n); }

    const CPooledVector<T*>& Items() const { return m_items; }

private:
    CPooledVector<T*> m_items;
};

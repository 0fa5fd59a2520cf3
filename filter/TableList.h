#pragma once
// One list of the table store: the section objects of one table family in arrival
// order, owned, with the key and version of each as they were read from its raw bytes,
// so that a repeated section is recognised without building anything.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sections/Section.h"

typedef std::vector<CSection*> CSectionVector;

class CTableList {
public:
    CTableList() = default;
    ~CTableList() { Clear(); }
    CTableList(const CTableList&) = delete;
    CTableList& operator=(const CTableList&) = delete;

    // The vector that readers are handed.
    const CSectionVector& Sections() const { return m_sections; }
    CSectionVector* Vector() { return &m_sections; }
    size_t Size() const { return m_sections.size(); }
    bool Empty() const { return m_sections.empty(); }
    CSection* At(size_t i) const { return m_sections[i]; }

    // The index of the section stored under the key, or -1.
    ptrdiff_t Find(uint64_t key) const {
        for (size_t i = 0; i < m_slots.size(); ++i)
            if (m_slots[i].key == key) return static_cast<ptrdiff_t>(i);
        return -1;
    }
    uint8_t VersionAt(size_t i) const { return m_slots[i].version; }

    // Makes room for one more section, so that the Append after it cannot fail.
    void Reserve() {
        m_sections.reserve(m_sections.size() + 1);
        m_slots.reserve(m_slots.size() + 1);
    }
    void Append(std::unique_ptr<CSection> section, uint64_t key, uint8_t version) {
        Reserve();
        m_slots.push_back({key, version});
        m_sections.push_back(section.release());
    }
    // Destroys the section at i; later sections move up one place.
    void Destroy(size_t i) {
        delete m_sections[i];
        m_sections.erase(m_sections.begin() + static_cast<ptrdiff_t>(i));
        m_slots.erase(m_slots.begin() + static_cast<ptrdiff_t>(i));
    }
    void Clear() {
        for (CSection* s : m_sections) delete s;
        m_sections.clear();
        m_slots.clear();
    }

private:
    struct SSlot {
        uint64_t key;
        uint8_t version;
    };

    CSectionVector m_sections;
    std::vector<SSlot> m_slots;
};

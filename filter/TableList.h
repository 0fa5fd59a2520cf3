#pragma once
// One list of the table store: the section objects of one table family in arrival
// order, owned, with the key and version of each as they were read from its raw bytes,
// so that a repeated section is recognised without building anything, and, where the
// store gives them, the raw bytes themselves, so that a byte-for-byte copy of a stored
// section is recognised without checking it again.
//
// Beside the list an index finds a key's slot without walking the list: open addressing
// with linear probing, from key to slot number, at most half full. A repeat only reads it;
// Reserve makes the room that the next Append needs, so that Append never allocates or
// fails. The list keeps its own order; the index only follows it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "include/kestrival/TableInfo.h"
#include "sections/Section.h"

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

    // The index of the (first) section stored under the key, or -1.
    ptrdiff_t Find(uint64_t key) const {
        if (m_index.empty()) return -1;
        for (size_t at = Home(key);; at = (at + 1) & m_mask) {
            const uint32_t entry = m_index[at];
            if (entry == kEmpty) return -1;
            if (m_slots[entry - 1].key == key) return static_cast<ptrdiff_t>(entry - 1);
        }
    }
    uint8_t VersionAt(size_t i) const { return m_slots[i].version; }
    // The highest low byte of a key appended since the list was last cleared (for keys
    // that end in a section_number, no stored section has a higher one).
    uint8_t HighestLowKeyByte() const { return m_highestLowKeyByte; }
    // Whether the section at i was stored with exactly these bytes.
    bool HoldsCopyAt(size_t i, const uint8_t* bytes, size_t length) const {
        const SSlot& slot = m_slots[i];
        return slot.raw != nullptr && slot.rawLength == length && std::memcmp(slot.raw.get(), bytes, length) == 0;
    }

    // Makes room for one more section, so that the Append after it cannot fail.
    void Reserve() {
        m_sections.reserve(m_sections.size() + 1);
        m_slots.reserve(m_slots.size() + 1);
        if (2 * (m_slots.size() + 1) > m_index.size()) Rehash(m_index.empty() ? kFirstIndexSize : 2 * m_index.size());
    }
    // raw: a copy of the bytes the section was built from (rawLength of them), or null.
    void Append(std::unique_ptr<CSection> section, uint64_t key, uint8_t version,
                std::unique_ptr<uint8_t[]> raw = nullptr, size_t rawLength = 0) {
        Reserve();
        m_slots.push_back({key, std::move(raw), static_cast<uint32_t>(rawLength), version});
        m_highestLowKeyByte = std::max(m_highestLowKeyByte, static_cast<uint8_t>(key & 0xFF));
        m_sections.push_back(section.release());
        if (!Index(m_slots.size() - 1)) m_duplicates = true;
    }
    // Destroys the section at i; later sections move up one place.
    void Destroy(size_t i) {
        delete m_sections[i];
        m_sections.erase(m_sections.begin() + static_cast<ptrdiff_t>(i));
        const uint64_t key = m_slots[i].key;
        m_slots.erase(m_slots.begin() + static_cast<ptrdiff_t>(i));
        if (m_duplicates) {
            // Another slot may hold the same key: index every slot again, the first one winning.
            Rebuild();
            return;
        }
        Unindex(key, i);
        // Later slots moved up one place.
        const uint32_t moved = static_cast<uint32_t>(i + 1);
        for (uint32_t& entry : m_index) entry -= entry > moved ? 1u : 0u;
    }
    void Clear() {
        for (CSection* s : m_sections) delete s;
        m_sections.clear();
        m_slots.clear();
        std::fill(m_index.begin(), m_index.end(), kEmpty);
        m_duplicates = false;
        m_highestLowKeyByte = 0;
    }

private:
    struct SSlot {
        uint64_t key;
        std::unique_ptr<uint8_t[]> raw;
        uint32_t rawLength;
        uint8_t version;
    };

    // Index entries hold the slot number plus one; 0 is a free place.
    static constexpr uint32_t kEmpty = 0;
    static constexpr size_t kFirstIndexSize = 8;

    size_t Home(uint64_t key) const {
        // Fibonacci hashing: the high bits of the product mix every bit of the key.
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & m_mask;
    }
    // Indexes slot i; false when its key was already indexed (by an earlier slot).
    bool Index(size_t i) {
        const uint64_t key = m_slots[i].key;
        for (size_t at = Home(key);; at = (at + 1) & m_mask) {
            const uint32_t entry = m_index[at];
            if (entry == kEmpty) {
                m_index[at] = static_cast<uint32_t>(i + 1);
                return true;
            }
            if (m_slots[entry - 1].key == key) return false;
        }
    }
    // Takes the entry of slot i (of this key) out and closes the gap behind it, so that
    // no probe run is cut.
    void Unindex(uint64_t key, size_t i) {
        size_t hole = Home(key);
        while (m_index[hole] != i + 1) hole = (hole + 1) & m_mask;
        for (size_t at = (hole + 1) & m_mask; m_index[at] != kEmpty; at = (at + 1) & m_mask) {
            const size_t home = Home(m_slots[m_index[at] - 1 > i ? m_index[at] - 2 : m_index[at] - 1].key);
            // The entry may move into the hole when its home does not lie in (hole, at].
            if (((at - home) & m_mask) >= ((at - hole) & m_mask)) {
                m_index[hole] = m_index[at];
                hole = at;
            }
        }
        m_index[hole] = kEmpty;
    }
    void Rehash(size_t size) {
        m_index.assign(size, kEmpty);
        m_mask = size - 1;
        Rebuild();
    }
    void Rebuild() {
        std::fill(m_index.begin(), m_index.end(), kEmpty);
        m_duplicates = false;
        for (size_t i = 0; i < m_slots.size(); ++i)
            if (!Index(i)) m_duplicates = true;
    }

    CSectionVector m_sections;
    std::vector<SSlot> m_slots;
    std::vector<uint32_t> m_index;  // a power of two in size, or empty
    size_t m_mask = 0;
    bool m_duplicates = false;      // some key is stored twice (the store never does that)
    uint8_t m_highestLowKeyByte = 0;
};

#pragma once
// Descriptor bytes decoded through a descriptor list, kept alive with the list.

#include <cstdint>
#include <utility>
#include <vector>

#include "sections/Descriptor.h"

class CDescriptorLoop {
public:
    // The bytes are the whole loop: the reader ends with them, so a descriptor whose
    // length runs past them is cut at their end.
    explicit CDescriptorLoop(std::vector<uint8_t> bytes, int context = kDvbContext) : m_bytes(std::move(bytes)) {
        m_list.AddLoop(CByteReader(m_bytes.data(), m_bytes.size()), context);
    }

    const std::vector<CDescriptor*>& Descriptors() const { return m_list.GetDescriptors(); }

    // The first descriptor as T, or null when there is none or it is of another class.
    template <class T>
    const T* First() const {
        return Descriptors().empty() ? nullptr : dynamic_cast<const T*>(Descriptors().front());
    }

private:
    std::vector<uint8_t> m_bytes;
    CDescriptorList m_list;
};

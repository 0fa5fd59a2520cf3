#pragma once
// Helpers of the descriptor tests: descriptor bytes decoded through a descriptor list,
// checks of the class that the factory built, and small builders of descriptor bytes.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "sections/Descriptor.h"

using Bytes = std::vector<uint8_t>;

// Descriptor bytes decoded through a descriptor list, kept alive with the list.
class CDescriptorLoop {
public:
    // The bytes are the whole loop: the reader ends with them, so a descriptor whose
    // length runs past them is cut at their end. The loop holds them in a buffer of
    // exactly their size, so that the sanitizer build reports any read past them.
    explicit CDescriptorLoop(Bytes bytes, int context = kDvbContext) : m_bytes(std::move(bytes)) {
        m_list.AddLoop(CByteReader(m_bytes.data(), m_bytes.size()), context);
    }

    const CPooledVector<CDescriptor*>& Descriptors() const { return m_list.GetDescriptors(); }
    const CDescriptorList& List() const { return m_list; }

    // The first descriptor as T, or null when there is none or it is of another class.
    template <class T>
    const T* First() const {
        return Descriptors().empty() ? nullptr : dynamic_cast<const T*>(Descriptors().front());
    }

private:
    Bytes m_bytes;
    CDescriptorList m_list;
};

// The descriptor is a T or of a class derived from T.
template <class T>
bool IsA(const CDescriptor* d) {
    return dynamic_cast<const T*>(d) != nullptr;
}

// The descriptor is of class T itself.
template <class T>
bool IsExactly(const CDescriptor* d) {
    return typeid(*d) == typeid(T);
}

// The generic descriptor of a tag that the context does not map.
inline bool IsGeneric(const CDescriptor* d) { return IsExactly<CDescriptor>(d); }

// The bytes that a loop's descriptors occupy by their own length bytes.
inline size_t DescriptorBytes(const CDescriptorList& list) {
    size_t n = 0;
    for (const CDescriptor* d : list.GetDescriptors()) n += 2u + d->GetLength();
    return n;
}

// The bytes in hexadecimal, for the trace of a table of cases.
inline std::string Hex(const Bytes& bytes) {
    std::string s;
    char b[4];
    for (uint8_t v : bytes) {
        snprintf(b, sizeof b, "%02X ", v);
        s += b;
    }
    return s;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A descriptor of the parts as its payload, with descriptor_length the payload's size
// plus lengthAdjust (to claim more or fewer bytes than it holds).
inline Bytes DescriptorOf(uint8_t tag, std::initializer_list<Bytes> parts, int lengthAdjust = 0) {
    Bytes payload = Join(parts);
    return Join({{tag, static_cast<uint8_t>(static_cast<int>(payload.size()) + lengthAdjust)}, payload});
}

inline Bytes DescriptorOf(uint8_t tag, const Bytes& payload) { return DescriptorOf(tag, {payload}); }

// The descriptor cut to its first n payload bytes, with descriptor_length set to n.
inline Bytes CutTo(Bytes bytes, size_t n) {
    bytes.resize(2 + n);
    bytes[1] = static_cast<uint8_t>(n);
    return bytes;
}

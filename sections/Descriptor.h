#pragma once
// Descriptors and descriptor loops.
//
// A descriptor is constructed from a reader that starts at its byte 0 and ends where
// its bytes end: at 2 + descriptor_length, or earlier where its loop or section ends
// first. So a descriptor never reads past its own length nor past its loop, and fields
// that do not fit read as 0. The tag map of each descriptor context chooses the class.

#include <cstddef>
#include <cstdint>
#include <typeinfo>
#include <vector>

#include "sections/ByteReader.h"
#include "sections/ObjectPool.h"
#include "sections/OwnedList.h"

class CDescriptor : public CPooled {
public:
    explicit CDescriptor(CByteReader descriptor);
    virtual ~CDescriptor();
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;

    uint8_t GetTag() const { return descriptor_tag; }
    uint8_t GetLength() const { return descriptor_length; }

protected:
    // The payload: the bytes after tag and length that the descriptor really holds.
    static CByteReader Payload(CByteReader descriptor) { return descriptor.From(2); }

private:
    uint8_t descriptor_tag;
    uint8_t descriptor_length;
};

// Descriptor contexts: which tag map applies to a loop.
enum : int {
    kDvbContext = 0,   // MPEG-2 systems and DVB
    kAtscContext = 1,  // MPEG-2 systems and ATSC
};

class CDescriptorList : public CPooled {
public:
    CDescriptorList();
    virtual ~CDescriptorList();
    CDescriptorList(const CDescriptorList&) = delete;
    CDescriptorList& operator=(const CDescriptorList&) = delete;

    // Creates the descriptor that starts at the reader's position and appends it. The
    // reader ends where the loop ends; the descriptor is cut there if it runs past. A
    // reader holding fewer than two bytes adds nothing.
    void Add(CByteReader descriptor, int context);

    // Walks a whole loop: a descriptor at every offset, advancing by 2 + descriptor_length,
    // until the offset reaches or passes the loop's end. A final byte too short to hold
    // a tag and a length is not a descriptor.
    void AddLoop(CByteReader loop, int context);

    const CPooledVector<CDescriptor*>& GetDescriptors() const { return m_descriptors.Items(); }

private:
    // Builds the descriptor at the reader's position and moves the reader past it.
    void TakeNext(CByteReader& loop, int context);

    COwnedList<CDescriptor> m_descriptors;
};

// The factory: builds the class that the context's tag map names for the tag at byte 0,
// a generic CDescriptor for any tag outside the map and for any unknown context.
using DescriptorMaker = CDescriptor* (*)(CByteReader descriptor);

template <class T>
CDescriptor* MakeDescriptor(CByteReader descriptor) {
    return new T(descriptor);
}

// One row of a tag map: the tag, the maker of its class and that class's type, so that a
// reader of the rows (a test) sees which class each tag builds.
struct SDescriptorRow {
    uint8_t tag;
    DescriptorMaker make;
    const std::type_info* type;
};

// The row of a descriptor class: its own tag, kTag, and its maker.
template <class T>
constexpr SDescriptorRow Row() {
    return SDescriptorRow{T::kTag, &MakeDescriptor<T>, &typeid(T)};
}

// True when the rows stand in strictly ascending tag order; every row set asserts it.
template <size_t N>
constexpr bool InTagOrder(const SDescriptorRow (&rows)[N]) {
    for (size_t i = 1; i < N; ++i)
        if (!(rows[i - 1].tag < rows[i].tag)) return false;
    return true;
}

// The maker for a tag within a context, or null for a generic descriptor.
DescriptorMaker FindDescriptorMaker(int context, uint8_t tag);

CDescriptor* CreateDescriptor(CByteReader descriptor, int context);

// Finding descriptors of a class in a loop. Each descriptor class names its tag, kTag;
// a descriptor counts as a T when it carries T's tag and the factory built it as a T.
// The class is checked too, because the tag alone does not say it: the same tag builds
// another class, or the generic descriptor, in another context (0x81 is AC-3 audio in
// the ATSC context and generic in the DVB one), and a list does not know its context.
// Within one loop every descriptor of a tag has the same class, so the first T is also
// the first descriptor of T's tag whenever that one is a T.

// The descriptor as a T, or null when it is not one.
template <class T>
const T* DescriptorAs(const CDescriptor* descriptor) {
    if (descriptor == nullptr || descriptor->GetTag() != T::kTag) return nullptr;
    return dynamic_cast<const T*>(descriptor);
}

// The first T of the loop, or null when it holds none.
template <class T>
const T* FindFirst(const CDescriptorList& list) {
    for (const CDescriptor* descriptor : list.GetDescriptors())
        if (const T* found = DescriptorAs<T>(descriptor)) return found;
    return nullptr;
}

// Calls f(const T&) for every T of the loop, in loop order.
template <class T, class F>
void ForEach(const CDescriptorList& list, F&& f) {
    for (const CDescriptor* descriptor : list.GetDescriptors())
        if (const T* found = DescriptorAs<T>(descriptor)) f(*found);
}

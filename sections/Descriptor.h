#pragma once
// Descriptors and descriptor loops.
//
// A descriptor is constructed from a reader that starts at its byte 0 and ends where
// its bytes end: at 2 + descriptor_length, or earlier where its loop or section ends
// first. So a descriptor never reads past its own length nor past its loop, and fields
// that do not fit read as 0. The tag map of each descriptor context chooses the class.

#include <cstdint>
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

struct SDescriptorRow {
    uint8_t tag;
    DescriptorMaker make;
};

// The maker for a tag within a context, or null for a generic descriptor.
DescriptorMaker FindDescriptorMaker(int context, uint8_t tag);

CDescriptor* CreateDescriptor(CByteReader descriptor, int context);

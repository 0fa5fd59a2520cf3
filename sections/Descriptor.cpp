#include "sections/Descriptor.h"

#include <memory>

CDescriptor::CDescriptor(CByteReader descriptor) {
    descriptor_tag = descriptor.U8();
    descriptor_length = descriptor.U8();
}

CDescriptor::~CDescriptor() = default;

CDescriptorList::CDescriptorList() = default;

CDescriptorList::~CDescriptorList() = default;

CDescriptor* CreateDescriptor(CByteReader descriptor, int context) {
    DescriptorMaker make = FindDescriptorMaker(context, descriptor.Peek(0));
    return make ? make(descriptor) : new CDescriptor(descriptor);
}

void CDescriptorList::Add(CByteReader descriptor, int context) {
    // Fewer than two bytes hold no tag and length: there is no descriptor to add.
    if (descriptor.Remaining() >= 2) TakeNext(descriptor, context);
}

void CDescriptorList::AddLoop(CByteReader loop, int context) {
    // A first pass counts the descriptors, so that the list is sized once.
    size_t count = 0;
    for (CByteReader walk = loop; walk.Remaining() >= 2; walk.Skip(2u + walk.Peek(1))) ++count;
    m_descriptors.Reserve(count);
    while (loop.Remaining() >= 2) TakeNext(loop, context);
}

void CDescriptorList::TakeNext(CByteReader& loop, int context) {
    CByteReader own = loop.Sub(2u + loop.Peek(1));
    m_descriptors.Append(std::unique_ptr<CDescriptor>(CreateDescriptor(own, context)));
}

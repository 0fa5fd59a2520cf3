/*
 * Decodes the object carousel descriptors, each in its constructor. The base takes the whole
 * descriptor first, then a reader over the payload is consumed in stream order, so the reads
 * cannot be rearranged. A read past the end gives 0 and leaves the reader empty, which is why
 * single fields go untested.
 */
#include "psi/CarouselDescriptors.h"

CCarouselIdentifierDescriptor::CCarouselIdentifierDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    carousel_id = p.U32();
    format_id = p.U8();
    if (format_id == 0) {
        m_privateData = p.Rest();
    } else if (format_id == 1) {
        module_version = p.U8();
        module_id = p.U16();
        block_size = p.U16();
        module_size = p.U32();
        compression_method = p.U8();
        original_size = p.U32();
        timeout = p.U8();
        object_key_length = p.U8();
        object_key_data = p.Text(object_key_length);
        m_privateData = p.Rest();
    }
}

CCarouselIdentifierDescriptor::~CCarouselIdentifierDescriptor() = default;

CAssociationTagDescriptor::CAssociationTagDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    association_tag = p.U16();
    use = p.U16();
    selector_byte_length = p.U8();
    // A copy, so that p stays on the first selector byte and the private data is found by
    // selector_byte_length alone, whatever the branches below read.
    CByteReader selector = p;
    if (use == 0) {
        transaction_id = selector.U32();
        timeout = selector.U32();
    } else if (use != 1) {
        m_selectorBytes = selector.Bytes(selector_byte_length);
    }
    m_privateData = p.From(selector_byte_length).Rest();
}

CAssociationTagDescriptor::~CAssociationTagDescriptor() = default;

CDeferredAssociationTagsDescriptor::CDeferredAssociationTagsDescriptor(CByteReader descriptor)
    : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    association_tags_loop_length = p.U8();
    // A loop that claims more than the descriptor holds leaves everything after it unread.
    if (int{association_tags_loop_length} > int{GetLength()} - 1) return;
    CByteReader loop = p.Sub(association_tags_loop_length);
    // An odd last byte makes no tag: a length of 5 gives two tags, and p already stands past all
    // five bytes.
    m_associationTags.reserve(loop.Remaining() / 2);
    while (loop.Has(2)) m_associationTags.push_back(loop.U16());
    transport_stream_id = p.U16();
    program_number = p.U16();
    original_network_id = p.U16();
    m_privateData = p.Rest();
}

CDeferredAssociationTagsDescriptor::~CDeferredAssociationTagsDescriptor() = default;

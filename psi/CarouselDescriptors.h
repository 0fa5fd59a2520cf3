#pragma once
// The object carousel descriptors of the MPEG-2 systems range, tags 0x13 to 0x15.
//
// Fields that the descriptor's bytes do not hold whole read as 0; variable parts hold the
// bytes that are there, cut at the end of the descriptor.

#include <cstdint>
#include <string>
#include <vector>

#include "sections/Descriptor.h"

// 0x13
class CCarouselIdentifierDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x13;
    explicit CCarouselIdentifierDescriptor(CByteReader descriptor);
    ~CCarouselIdentifierDescriptor() override;

    uint32_t GetCarouselId() const { return carousel_id; }
    uint8_t GetFormatId() const { return format_id; }
    // Present for format_id 1 only; 0 or empty otherwise.
    uint8_t GetModuleVersion() const { return module_version; }
    uint16_t GetModuleId() const { return module_id; }
    uint16_t GetBlockSize() const { return block_size; }
    uint32_t GetModuleSize() const { return module_size; }
    uint8_t GetCompressionMethod() const { return compression_method; }
    uint32_t GetOriginalSize() const { return original_size; }
    uint8_t GetTimeout() const { return timeout; }
    uint8_t GetObjectKeyLength() const { return object_key_length; }
    const std::string& GetObjectKeyData() const { return object_key_data; }
    // The bytes after the format's fields: after format_id for format_id 0, after
    // object_key_data for format_id 1, none for any other format_id.
    const std::vector<uint8_t>& GetPrivateData() const { return m_privateData; }

private:
    uint32_t carousel_id = 0;
    uint8_t format_id = 0;
    uint8_t module_version = 0;
    uint16_t module_id = 0;
    uint16_t block_size = 0;
    uint32_t module_size = 0;
    uint8_t compression_method = 0;
    uint32_t original_size = 0;
    uint8_t timeout = 0;
    uint8_t object_key_length = 0;
    std::string object_key_data;
    std::vector<uint8_t> m_privateData;
};

// 0x14
class CAssociationTagDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x14;
    explicit CAssociationTagDescriptor(CByteReader descriptor);
    ~CAssociationTagDescriptor() override;

    uint16_t GetAssociationTag() const { return association_tag; }
    uint16_t GetUse() const { return use; }
    uint8_t GetSelectorByteLength() const { return selector_byte_length; }
    // Present for use 0 only; 0 otherwise.
    uint32_t GetTransactionId() const { return transaction_id; }
    uint32_t GetTimeout() const { return timeout; }
    // The selector bytes, for every use other than 0 and 1; empty for those two.
    const std::vector<uint8_t>& GetSelectorBytes() const { return m_selectorBytes; }
    // Every byte after the selector_byte_length bytes of the selector.
    const std::vector<uint8_t>& GetPrivateData() const { return m_privateData; }

private:
    uint16_t association_tag = 0;
    uint16_t use = 0;
    uint8_t selector_byte_length = 0;
    uint32_t transaction_id = 0;
    uint32_t timeout = 0;
    std::vector<uint8_t> m_selectorBytes;
    std::vector<uint8_t> m_privateData;
};

// 0x15
class CDeferredAssociationTagsDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x15;
    explicit CDeferredAssociationTagsDescriptor(CByteReader descriptor);
    ~CDeferredAssociationTagsDescriptor() override;

    uint8_t GetAssociationTagsLoopLength() const { return association_tags_loop_length; }
    // One tag for every whole 2 bytes of the loop.
    const std::vector<uint16_t>& GetAssociationTags() const { return m_associationTags; }
    uint16_t GetTransportStreamId() const { return transport_stream_id; }
    uint16_t GetProgramNumber() const { return program_number; }
    uint16_t GetOriginalNetworkId() const { return original_network_id; }
    const std::vector<uint8_t>& GetPrivateData() const { return m_privateData; }

private:
    uint8_t association_tags_loop_length = 0;
    std::vector<uint16_t> m_associationTags;
    uint16_t transport_stream_id = 0;
    uint16_t program_number = 0;
    uint16_t original_network_id = 0;
    std::vector<uint8_t> m_privateData;
};

#include "psi/CarouselDescriptors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/DescriptorTestSupport.h"

namespace {
TEST(CarouselIdentifierDescriptor, FormatZeroKeepsTheRestAsPrivateData) {
    CDescriptorLoop loop({0x13, 0x07, 0x00, 0x00, 0x00, 0x2A, 0x00, 0xAA, 0xBB});
    const auto* d = loop.First<CCarouselIdentifierDescriptor>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetCarouselId(), 42u);
    EXPECT_EQ(d->GetFormatId(), 0);
    EXPECT_EQ(d->GetObjectKeyLength(), 0);
    EXPECT_EQ(d->GetPrivateData(), (Bytes{0xAA, 0xBB}));
}

TEST(CarouselIdentifierDescriptor, FormatOneDecodesModuleFieldsKeyAndPrivateData) {
    CDescriptorLoop loop({0x13, 0x1B, 0x00, 0x00, 0x01, 0x00, 0x01,  // carousel_id, format_id
                          0x05, 0x00, 0x10, 0x0F, 0xA0,              // version, module, block size
                          0x00, 0x01, 0x00, 0x00, 0x08,              // module size, compression
                          0x00, 0x02, 0x00, 0x00, 0xFF, 0x04,        // original size, timeout, key length
                          'k', 'e', 'y', '1', 0xC1, 0xC2});
    const auto* d = loop.First<CCarouselIdentifierDescriptor>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetCarouselId(), 0x100u);
    EXPECT_EQ(d->GetFormatId(), 1);
    EXPECT_EQ(d->GetModuleVersion(), 5);
    EXPECT_EQ(d->GetModuleId(), 0x10);
    EXPECT_EQ(d->GetBlockSize(), 4000);
    EXPECT_EQ(d->GetModuleSize(), 0x10000u);
    EXPECT_EQ(d->GetCompressionMethod(), 8);
    EXPECT_EQ(d->GetOriginalSize(), 0x20000u);
    EXPECT_EQ(d->GetTimeout(), 0xFF);
    EXPECT_EQ(d->GetObjectKeyLength(), 4);
    EXPECT_EQ(d->GetObjectKeyData(), "key1");
    EXPECT_EQ(d->GetPrivateData(), (Bytes{0xC1, 0xC2}));
}

TEST(CarouselIdentifierDescriptor, ShortOrOtherFormatsKeepWhatIsThere) {
    // Another format_id: nothing after it is decoded.
    {
        CDescriptorLoop loop({0x13, 0x07, 0x00, 0x00, 0x00, 0x2A, 0x02, 0xAA, 0xBB});
        const auto* d = loop.First<CCarouselIdentifierDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetFormatId(), 2);
        EXPECT_TRUE(d->GetPrivateData().empty());
    }
    // The key runs past the descriptor: the key bytes there are kept, no private data.
    {
        CDescriptorLoop loop({0x13, 0x17, 0x00, 0x00, 0x00, 0x01, 0x01, 0x05, 0x00, 0x10, 0x0F, 0xA0, 0x00, 0x01,
                              0x00, 0x00, 0x08, 0x00, 0x02, 0x00, 0x00, 0xFF, 0x04, 'k', 'e'});
        const auto* d = loop.First<CCarouselIdentifierDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetTimeout(), 0xFF);
        EXPECT_EQ(d->GetObjectKeyLength(), 4);
        EXPECT_EQ(d->GetObjectKeyData(), "ke");
        EXPECT_TRUE(d->GetPrivateData().empty());
    }
    // Cut inside block_size: fields before it kept, the rest 0.
    {
        CDescriptorLoop loop({0x13, 0x09, 0x00, 0x00, 0x00, 0x01, 0x01, 0x05, 0x00, 0x10, 0x0F});
        const auto* d = loop.First<CCarouselIdentifierDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetLength(), 9);
        EXPECT_EQ(d->GetModuleVersion(), 5);
        EXPECT_EQ(d->GetModuleId(), 0x10);
        EXPECT_EQ(d->GetBlockSize(), 0);
        EXPECT_EQ(d->GetModuleSize(), 0u);
        EXPECT_TRUE(d->GetObjectKeyData().empty());
    }
    // Too short for carousel_id.
    {
        CDescriptorLoop loop({0x13, 0x02, 0x00, 0x2A});
        const auto* d = loop.First<CCarouselIdentifierDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetLength(), 2);
        EXPECT_EQ(d->GetCarouselId(), 0u);
        EXPECT_EQ(d->GetFormatId(), 0);
        EXPECT_TRUE(d->GetPrivateData().empty());
    }
}

TEST(AssociationTagDescriptor, DecodesEachUse) {
    struct {
        Bytes bytes;
        uint16_t tag, use;
        uint8_t selectorLength;
        uint32_t transactionId, timeout;
        Bytes selector, privateData;
    } cases[] = {
        // use 0: transaction_id and timeout, then private data after the selector.
        {{0x14, 0x0E, 0x00, 0x0B, 0x00, 0x00, 0x08, 0x80, 0x00, 0x00, 0x02, 0x00, 0x00, 0x27, 0x10, 0xCC},
         0x000B, 0, 8, 0x80000002, 10000, {}, {0xCC}},
        // use 1 with no selector: every byte after byte 6 is private data.
        {{0x14, 0x07, 0x00, 0x0B, 0x00, 0x01, 0x00, 0xAA, 0xBB}, 0x000B, 1, 0, 0, 0, {}, {0xAA, 0xBB}},
        // use 1 with a selector length: those bytes are skipped.
        {{0x14, 0x07, 0x00, 0x0B, 0x00, 0x01, 0x01, 0xAA, 0xBB}, 0x000B, 1, 1, 0, 0, {}, {0xBB}},
        // Any other use: the selector bytes.
        {{0x14, 0x0A, 0x12, 0x34, 0x00, 0x02, 0x03, 0x51, 0x52, 0x53, 0xD1, 0xD2},
         0x1234, 2, 3, 0, 0, {0x51, 0x52, 0x53}, {0xD1, 0xD2}},
        // Selector past the end: the bytes there, no private data.
        {{0x14, 0x07, 0x12, 0x34, 0xFF, 0xFF, 0x05, 0x51, 0x52}, 0x1234, 0xFFFF, 5, 0, 0, {0x51, 0x52}, {}},
        // use 0 cut inside transaction_id.
        {{0x14, 0x07, 0x00, 0x0B, 0x00, 0x00, 0x08, 0x12, 0x34}, 0x000B, 0, 8, 0, 0, {}, {}},
        // Shorter than the fixed fields.
        {{0x14, 0x03, 0x00, 0x0B, 0x00}, 0x000B, 0, 0, 0, 0, {}, {}},
        {{0x14, 0x00}, 0, 0, 0, 0, 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << int{c.bytes[1]} << " use " << c.use);
        CDescriptorLoop loop(c.bytes);
        const auto* d = loop.First<CAssociationTagDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetLength(), c.bytes[1]);
        EXPECT_EQ(d->GetAssociationTag(), c.tag);
        EXPECT_EQ(d->GetUse(), c.use);
        EXPECT_EQ(d->GetSelectorByteLength(), c.selectorLength);
        EXPECT_EQ(d->GetTransactionId(), c.transactionId);
        EXPECT_EQ(d->GetTimeout(), c.timeout);
        EXPECT_EQ(d->GetSelectorBytes(), c.selector);
        EXPECT_EQ(d->GetPrivateData(), c.privateData);
    }
}

TEST(DeferredAssociationTagsDescriptor, DecodesTagsIdsAndPrivateData) {
    struct {
        Bytes bytes;
        std::vector<uint16_t> tags;
        uint16_t transportStreamId, programNumber, originalNetworkId;
        Bytes privateData;
    } cases[] = {
        {{0x15, 0x0C, 0x04, 0x00, 0x01, 0x00, 0x02, 0x04, 0x01, 0x00, 0x64, 0x20, 0x85, 0xAA},
         {1, 2}, 0x0401, 100, 0x2085, {0xAA}},
        {{0x15, 0x07, 0x00, 0x04, 0x01, 0x00, 0x64, 0x20, 0x85}, {}, 0x0401, 100, 0x2085, {}},
        // An odd loop length: the half tag is dropped, the ids follow the loop.
        {{0x15, 0x0A, 0x03, 0x00, 0x01, 0x77, 0x04, 0x01, 0x00, 0x64, 0x20, 0x85}, {1}, 0x0401, 100, 0x2085, {}},
        // A loop longer than the descriptor: nothing after its length is decoded.
        {{0x15, 0x03, 0x05, 0x00, 0x01}, {}, 0, 0, 0, {}},
        // Short after the loop: the ids that are there whole.
        {{0x15, 0x05, 0x02, 0x00, 0x01, 0x12, 0x34}, {1}, 0x1234, 0, 0, {}},
        {{0x15, 0x01, 0x00}, {}, 0, 0, 0, {}},
        {{0x15, 0x00}, {}, 0, 0, 0, {}},
        // Cut by the loop's end inside the tags.
        {{0x15, 0x0C, 0x04, 0x00, 0x01, 0x00}, {1}, 0, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << int{c.bytes[1]} << " loop " << int{c.bytes.size() > 2 ? c.bytes[2] : 0});
        CDescriptorLoop loop(c.bytes);
        const auto* d = loop.First<CDeferredAssociationTagsDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetLength(), c.bytes[1]);
        EXPECT_EQ(d->GetAssociationTags(), c.tags);
        EXPECT_EQ(d->GetTransportStreamId(), c.transportStreamId);
        EXPECT_EQ(d->GetProgramNumber(), c.programNumber);
        EXPECT_EQ(d->GetOriginalNetworkId(), c.originalNetworkId);
        EXPECT_EQ(d->GetPrivateData(), c.privateData);
    }
}
}  // namespace

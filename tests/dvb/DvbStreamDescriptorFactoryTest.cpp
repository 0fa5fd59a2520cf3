// The factory builds the stream and other DVB descriptor classes for their tags in the
// DVB context only, and none of them reads outside the bytes it is given.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "sections/Descriptor.h"
#include "sections/DescriptorRows.h"
#include "tests/support/DescriptorTestSupport.h"

namespace {
TEST(DvbStreamDescriptorFactory, BuildsEachClassInTheDvbContextOnly) {
    for (const SDescriptorRow& c : g_dvbStreamRows) {
        SCOPED_TRACE(testing::Message() << "tag 0x" << std::hex << int(c.tag));
        const Bytes bytes = {c.tag, 0x03, 0x11, 0x22, 0x33};
        for (int context : {int{kDvbContext}, int{kAtscContext}, 7}) {
            SCOPED_TRACE(context);
            CDescriptorLoop loop(bytes, context);
            const CDescriptor* d = loop.First<CDescriptor>();
            ASSERT_NE(d, nullptr);
            const std::type_index expected(context == kDvbContext ? *c.type : typeid(CDescriptor));
            EXPECT_EQ(std::type_index(typeid(*d)), expected) << typeid(*d).name();
            EXPECT_EQ(d->GetTag(), c.tag);
            EXPECT_EQ(d->GetLength(), 3);
        }
    }
}

// The classes without fields keep tag and length whatever their payload, 0x77 included.
TEST(DvbStreamDescriptorFactory, TagOnlyClassesKeepTagAndLength) {
    for (uint8_t tag : {0x67, 0x68, 0x70, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78}) {
        for (uint8_t length : {0, 1, 7, 255}) {
            SCOPED_TRACE(testing::Message() << "tag 0x" << std::hex << int(tag) << " length " << std::dec
                                            << int(length));
            Bytes bytes = {tag, length};
            bytes.resize(2u + length, 0xA5);
            CDescriptorLoop loop(bytes);
            const CDescriptor* d = loop.First<CDescriptor>();
            ASSERT_NE(d, nullptr);
            EXPECT_NE(std::type_index(typeid(*d)), std::type_index(typeid(CDescriptor)));
            EXPECT_EQ(d->GetTag(), tag);
            EXPECT_EQ(d->GetLength(), length);
        }
    }
}

// Random payloads, every length claimed against every length held, stay inside their bytes.
TEST(DvbStreamDescriptorFactory, AnyBytesDecodeInsideTheirBuffer) {
    std::mt19937 random(20240531);
    for (const SDescriptorRow& c : g_dvbStreamRows) {
        SCOPED_TRACE(testing::Message() << "tag 0x" << std::hex << int(c.tag));
        for (int round = 0; round < 300; ++round) {
            const size_t held = random() % 40;
            Bytes bytes(2 + held);
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
            bytes[0] = c.tag;
            bytes[1] = static_cast<uint8_t>(round % 3 == 0 ? held : random() % 48);
            CDescriptorLoop loop(bytes);
            const CDescriptor* d = loop.First<CDescriptor>();
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(std::type_index(typeid(*d)), std::type_index(*c.type));
            EXPECT_EQ(d->GetLength(), bytes[1]);
        }
    }
}
}  // namespace

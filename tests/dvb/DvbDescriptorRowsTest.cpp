// The context-0 rows of the DVB name, text and event descriptors.

#include <gtest/gtest.h>

#include <cstdint>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "sections/Descriptor.h"
#include "sections/DescriptorRows.h"


// Each tag builds its class in the DVB context and a generic descriptor in the ATSC
// context, whatever its payload, keeping tag and length in both; an empty payload or
// one of 0xFF bytes (lengths that run past everything) decodes without a read outside.
TEST(DvbDescriptorRows, EachTagBuildsItsClassInContextZeroOnly) {
    for (const SDescriptorRow& row : g_dvbRows) {
        for (const std::vector<uint8_t>& payload :
             {std::vector<uint8_t>{}, std::vector<uint8_t>(5, 0xFF), std::vector<uint8_t>(40, 0x03)}) {
            SCOPED_TRACE(testing::Message() << "tag 0x" << std::hex << int(row.tag) << " payload " << std::dec
                                            << payload.size());
            std::vector<uint8_t> bytes = {row.tag, static_cast<uint8_t>(payload.size())};
            bytes.insert(bytes.end(), payload.begin(), payload.end());
            // Exactly the descriptor's bytes, so that the sanitizers see any read past it.
            std::vector<uint8_t> exact(bytes);
            for (int context : {kDvbContext, kAtscContext}) {
                CDescriptorList list;
                list.Add(CByteReader(exact.data(), exact.size()), context);
                ASSERT_EQ(list.GetDescriptors().size(), 1u);
                const CDescriptor* d = list.GetDescriptors()[0];
                EXPECT_EQ(std::type_index(typeid(*d)), std::type_index(context == kDvbContext ? *row.type : typeid(CDescriptor)));
                EXPECT_EQ(d->GetTag(), row.tag);
                EXPECT_EQ(d->GetLength(), payload.size());
            }
        }
    }
}

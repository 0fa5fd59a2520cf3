// The context-0 rows of the DVB name, text and event descriptors.

#include <gtest/gtest.h>

#include <cstdint>
#include <typeinfo>
#include <vector>

#include "dvb/EventDescriptors.h"
#include "dvb/NameDescriptors.h"
#include "sections/Descriptor.h"

namespace {
struct SRow {
    uint8_t tag;
    const std::type_info& type;
};

const SRow kRows[] = {
    {0x40, typeid(CNetworkNameDescriptor)},
    {0x47, typeid(CBouquetNameDescriptor)},
    {0x48, typeid(CServiceDescriptor)},
    {0x4D, typeid(CShortEventDescriptor)},
    {0x4E, typeid(CExtendedEventDescriptor)},
    {0x4F, typeid(CTimeShiftedEventDescriptor)},
    {0x50, typeid(CComponentDescriptor)},
    {0x54, typeid(CContentDescriptor)},
    {0x55, typeid(CParentalRatingDescriptor)},
    {0x5B, typeid(CMultilingualNetworkNameDescriptor)},
    {0x5C, typeid(CMultilingualBouquetNameDescriptor)},
    {0x5D, typeid(CMultilingualServiceNameDescriptor)},
    {0x5E, typeid(CMultilingualComponentDescriptor)},
    {0x64, typeid(CDataBroadcastDescriptor)},
    {0x71, typeid(CServiceIdentifierDescriptor)},
};
}  // namespace

// Each tag builds its class in the DVB context and a generic descriptor in the ATSC
// context, whatever its payload, keeping tag and length in both; an empty payload or
// one of 0xFF bytes (lengths that run past everything) decodes without a read outside.
TEST(DvbDescriptorRows, EachTagBuildsItsClassInContextZeroOnly) {
    for (const SRow& row : kRows) {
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
                EXPECT_EQ(typeid(*d), context == kDvbContext ? row.type : typeid(CDescriptor));
                EXPECT_EQ(d->GetTag(), row.tag);
                EXPECT_EQ(d->GetLength(), payload.size());
            }
        }
    }
}

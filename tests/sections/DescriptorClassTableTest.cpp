// The factory builds exactly the class of the tag maps for every tag in every context.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "atsc/Ac3AudioDescriptor.h"
#include "atsc/AtscDescriptors.h"
#include "dvb/DeliveryDescriptors.h"
#include "dvb/EventDescriptors.h"
#include "dvb/NameDescriptors.h"
#include "dvb/NetworkServiceDescriptors.h"
#include "dvb/OtherDvbDescriptors.h"
#include "dvb/StreamDescriptors.h"
#include "psi/CarouselDescriptors.h"
#include "psi/MpegDescriptors.h"
#include "sections/Descriptor.h"
#include "tests/support/DescriptorTestSupport.h"

namespace {

using IsClass = std::function<bool(const CDescriptor*)>;

// Wraps a class into a predicate on a descriptor pointer, so that one map can hold checks for many
// different classes side by side. There is no argument to deduce T from, so each map entry has to
// name it, as in Of<CCaDescriptor>().
template <class T>
IsClass Of() {
    // The address of the instance for T converts to an IsClass here. Nothing is captured, and no
    // descriptor is needed until the test calls the predicate.
    return &IsA<T>;
}

// The MPEG-2 systems tags, mapped in contexts 0 and 1.
const std::map<int, IsClass>& Shared() {
    // Built on the first call and kept until the program ends, so the test can hold a pointer to
    // an entry while it checks a descriptor.
    static const std::map<int, IsClass> map = {
        {0x02, Of<CVideoStreamDescriptor>()},
        {0x03, Of<CAudioStreamDescriptor>()},
        {0x04, Of<CHierarchyDescriptor>()},
        {0x05, Of<CRegistrationDescriptor>()},
        {0x06, Of<CDataStreamAlignmentDescriptor>()},
        {0x07, Of<CTargetBackgroundGridDescriptor>()},
        {0x08, Of<CVideoWindowDescriptor>()},
        {0x09, Of<CCaDescriptor>()},
        {0x0A, Of<CIso639LanguageDescriptor>()},
        {0x0B, Of<CSystemClockDescriptor>()},
        {0x0C, Of<CMultiplexBufferUtilizationDescriptor>()},
        {0x0D, Of<CCopyrightDescriptor>()},
        {0x0E, Of<CMaximumBitrateDescriptor>()},
        {0x0F, Of<CPrivateDataIndicatorDescriptor>()},
        {0x10, Of<CSmoothingBufferDescriptor>()},
        {0x11, Of<CStdDescriptor>()},
        {0x12, Of<CIbpDescriptor>()},
        {0x13, Of<CCarouselIdentifierDescriptor>()},
        {0x14, Of<CAssociationTagDescriptor>()},
        {0x15, Of<CDeferredAssociationTagsDescriptor>()},
        {0x83, Of<CLogicalChannelDescriptor>()},
    };
    return map;
}

// The tags mapped in context 0 on top of the shared ones. 0x65 has no entry, so the test expects
// the generic class there. A new class for context 0 needs its entry here and a new count in the
// test below.
const std::map<int, IsClass>& DvbOnly() {
    static const std::map<int, IsClass> map = {
        {0x28, Of<CAvcVideoDescriptor>()},
        {0x40, Of<CNetworkNameDescriptor>()},
        {0x41, Of<CServiceListDescriptor>()},
        {0x42, Of<CStuffingDescriptor>()},
        {0x43, Of<CSatelliteDeliverySystemDescriptor>()},
        {0x44, Of<CCableDeliverySystemDescriptor>()},
        {0x45, Of<CVbiDataDescriptor>()},
        {0x46, Of<CVbiTeletextDescriptor>()},
        {0x47, Of<CBouquetNameDescriptor>()},
        {0x48, Of<CServiceDescriptor>()},
        {0x49, Of<CCountryAvailabilityDescriptor>()},
        {0x4A, Of<CLinkageDescriptor>()},
        {0x4B, Of<CNvodReferenceDescriptor>()},
        {0x4C, Of<CTimeShiftedServiceDescriptor>()},
        {0x4D, Of<CShortEventDescriptor>()},
        {0x4E, Of<CExtendedEventDescriptor>()},
        {0x4F, Of<CTimeShiftedEventDescriptor>()},
        {0x50, Of<CComponentDescriptor>()},
        {0x51, Of<CMosaicDescriptor>()},
        {0x52, Of<CStreamIdentifierDescriptor>()},
        {0x53, Of<CCaIdentifierDescriptor>()},
        {0x54, Of<CContentDescriptor>()},
        {0x55, Of<CParentalRatingDescriptor>()},
        {0x56, Of<CTeletextDescriptor>()},
        {0x57, Of<CTelephoneDescriptor>()},
        {0x58, Of<CLocalTimeOffsetDescriptor>()},
        {0x59, Of<CSubtitlingDescriptor>()},
        {0x5A, Of<CTerrestrialDeliverySystemDescriptor>()},
        {0x5B, Of<CMultilingualNetworkNameDescriptor>()},
        {0x5C, Of<CMultilingualBouquetNameDescriptor>()},
        {0x5D, Of<CMultilingualServiceNameDescriptor>()},
        {0x5E, Of<CMultilingualComponentDescriptor>()},
        {0x5F, Of<CPrivateDataSpecifierDescriptor>()},
        {0x60, Of<CServiceMoveDescriptor>()},
        {0x61, Of<CShortSmoothingBufferDescriptor>()},
        {0x62, Of<CFrequencyListDescriptor>()},
        {0x63, Of<CPartialTransportStreamDescriptor>()},
        {0x64, Of<CDataBroadcastDescriptor>()},
        {0x66, Of<CDataBroadcastIdDescriptor>()},
        {0x67, Of<CTransportStreamDescriptor>()},
        {0x68, Of<CDsngDescriptor>()},
        {0x69, Of<CPdcDescriptor>()},
        {0x6A, Of<CDvbAc3Descriptor>()},
        {0x6B, Of<CAncillaryDataDescriptor>()},
        {0x6C, Of<CCellListDescriptor>()},
        {0x6D, Of<CCellFrequencyLinkDescriptor>()},
        {0x6E, Of<CAnnouncementSupportDescriptor>()},
        {0x6F, Of<CApplicationSignallingDescriptor>()},
        {0x70, Of<CAdaptationFieldDataDescriptor>()},
        {0x71, Of<CServiceIdentifierDescriptor>()},
        {0x72, Of<CServiceAvailabilityDescriptor>()},
        {0x73, Of<CDefaultAuthorityDescriptor>()},
        {0x74, Of<CRelatedContentDescriptor>()},
        {0x75, Of<CTvaIdDescriptor>()},
        {0x76, Of<CContentIdentifierDescriptor>()},
        {0x77, Of<CTimeSliceFecIdentifierDescriptor>()},
        {0x78, Of<CEcmRepetitionRateDescriptor>()},
    };
    return map;
}

// The tags mapped in context 1 on top of the shared ones. They overlap neither the shared map nor
// the DVB map, so 0x81 is expected to be generic in context 0, and 0x48 generic in context 1.
const std::map<int, IsClass>& AtscOnly() {
    static const std::map<int, IsClass> map = {
        {0x80, Of<CAtscStuffingDescriptor>()},
        {0x81, Of<CAc3AudioDescriptor>()},
        {0x86, Of<CCaptionServiceDescriptor>()},
        {0x87, Of<CContentAdvisoryDescriptor>()},
        {0xA0, Of<CExtendedChannelNameDescriptor>()},
        {0xA1, Of<CServiceLocationDescriptor>()},
        {0xA2, Of<CAtscTimeShiftedServiceDescriptor>()},
        {0xA3, Of<CComponentNameDescriptor>()},
        {0xA8, Of<CDccDepartingRequestDescriptor>()},
        {0xA9, Of<CDccArrivingRequestDescriptor>()},
        {0xAA, Of<CRedistributionControlDescriptor>()},
    };
    return map;
}

TEST(DescriptorClassTable, EveryTagInEveryContext) {
    // Guards the expectations themselves: 0x40 to 0x78 is 57 tags, less 0x65 is 56, plus 0x28 is
    // 57. A key written twice in the initializer would be dropped silently by the map and show up
    // here as a smaller size.
    EXPECT_EQ(DvbOnly().size(), 57u);  // 0x40 to 0x78 but 0x65, and 0x28; 0x83 is shared
    // Contexts 7 and -1 have no map, so all 256 tags must be generic there. Context 0 expects 21 +
    // 57 = 78 tags with a class of their own, context 1 expects 21 + 11 = 32.
    for (int context : {0, 1, 7, -1}) {
        // The counter is an int because a uint8_t would wrap from 0xFF to 0 and the loop would not
        // end.
        for (int tag = 0; tag <= 0xFF; ++tag) {
            // A descriptor with a zero payload of 40 bytes, in a loop of exactly its size.
            std::vector<uint8_t> bytes(42, 0x00);
            bytes[0] = static_cast<uint8_t>(tag);
            // The length counts only the payload: 2 header bytes + 40 = 42, the size of the
            // buffer. With spare zero bytes after it, the loop would go on and read them as
            // further descriptors of tag 0 and length 0.
            bytes[1] = 40;
            CDescriptorList list;
            list.AddLoop(CByteReader(bytes.data(), bytes.data() + bytes.size()), context);
            // Fatal, since the next line reads element 0. It ends the whole test, not just this
            // tag, so later tags and contexts are not tried.
            ASSERT_EQ(list.GetDescriptors().size(), 1u) << tag;
            const CDescriptor* d = list.GetDescriptors()[0];
            EXPECT_EQ(d->GetTag(), tag);
            EXPECT_EQ(d->GetLength(), 40);

            // Stays null where the generic class is expected: in a context without a map, or for a
            // tag that neither map of the context names.
            const IsClass* expected = nullptr;
            if (context == 0 || context == 1) {
                if (auto it = Shared().find(tag); it != Shared().end()) expected = &it->second;
                const auto& own = context == 0 ? DvbOnly() : AtscOnly();
                // The shared map and the context's own map have no tag in common, so this lookup
                // does not replace a result of the one before it, and their order does not matter.
                if (auto it = own.find(tag); it != own.end()) expected = &it->second;
            }
            // The generic case compares typeid, which gives the object's dynamic type, so a class
            // derived from CDescriptor fails it. A dynamic_cast to CDescriptor would succeed for
            // every descriptor and prove nothing.
            if (expected != nullptr)
                EXPECT_TRUE((*expected)(d)) << "context " << context << " tag 0x" << std::hex << tag;
            else
                EXPECT_EQ(typeid(*d), typeid(CDescriptor)) << "context " << context << " tag 0x" << std::hex << tag;
        }
    }
}

}  // namespace

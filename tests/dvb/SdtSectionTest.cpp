#include "dvb/SdtSection.h"

#include <gtest/gtest.h>

#include <typeinfo>
#include <vector>

#include "sections/SectionBuilder.h"

namespace {
// Writes the common 8-byte header with version 3, then original_network_id and one reserved byte.
// With the CRC_32 an SDT without services is therefore 8 + 3 + 4 = 15 bytes.
CSectionBuilder SdtHeader(uint8_t tableId = 0x42, uint16_t transportStreamId = 0x2774,
                          uint16_t originalNetworkId = 0xFBFF) {
    CSectionBuilder b = CSectionBuilder::Long(tableId, transportStreamId, 3);
    b.U16(originalNetworkId).U8(0xFF);
    return b;
}

// A service entry whose descriptor loop follows; close it with EndLength.
CSectionBuilder& BeginService(CSectionBuilder& b, uint16_t serviceId, uint8_t runningStatus = 4, bool freeCa = false,
                              uint8_t eitFlags = 0x03) {
    // Six reserved bits set, then the schedule flag in bit 1 and the present/following flag in bit
    // 0, so eitFlags 0x02 means schedule only. More than two bits would spill into the reserved
    // ones.
    b.U16(serviceId).U8(static_cast<uint8_t>(0xFC | eitFlags));
    // The four bits above the length are running_status and free_CA_mode: status 4 with free CA
    // set is 1001, or 9. Returning the caller's own builder lets descriptors be chained on.
    return b.BeginLength(12, static_cast<uint16_t>((runningStatus << 1) | (freeCa ? 1 : 0)));
}
}  // namespace

TEST(SdtSection, HeaderOnlySectionHasNoServices) {
    std::vector<uint8_t> bytes = SdtHeader(0x42, 0x0001, 0x0085).Build();
    ASSERT_EQ(bytes.size(), 15u);  // section_length 12
    CSdtSection sdt(bytes.data());
    EXPECT_EQ(sdt.GetTableIdExtension(), 0x0001);
    EXPECT_EQ(sdt.GetOriginalNetworkId(), 0x0085);
    EXPECT_TRUE(sdt.GetServices().empty());
}

TEST(SdtSection, ServicesInSectionOrderForActualAndOther) {
    for (uint8_t tableId : {0x42, 0x46}) {
        SCOPED_TRACE(tableId);
        CSectionBuilder b = SdtHeader(tableId, 0x1B58, 0x013E);
        BeginService(b, 0x02C0, 1, false, 0x00).EndLength();
        BeginService(b, 0x02C1, 4, true, 0x02)
            .Descriptor(0x48, {0x01, 0x00, 0x00})
            .Descriptor(0x49, {0xFF, 'I', 'T', 'A'})
            .EndLength();
        std::vector<uint8_t> bytes = b.Build();
        CSdtSection sdt(bytes.data());

        EXPECT_EQ(sdt.GetTableId(), tableId);
        EXPECT_EQ(sdt.GetTableIdExtension(), 0x1B58);
        EXPECT_EQ(sdt.GetOriginalNetworkId(), 0x013E);
        EXPECT_EQ(sdt.GetVersionNumber(), 3);
        ASSERT_EQ(sdt.GetServices().size(), 2u);
        const CSdtService* first = sdt.GetServices()[0];
        EXPECT_EQ(first->GetServiceId(), 0x02C0);
        EXPECT_EQ(first->GetRunningStatus(), 1);
        EXPECT_EQ(first->GetFreeCaMode(), 0);
        EXPECT_EQ(first->GetEitScheduleFlag(), 0);
        EXPECT_EQ(first->GetEitPresentFollowingFlag(), 0);
        EXPECT_TRUE(first->GetDescriptors().empty());
        const CSdtService* second = sdt.GetServices()[1];
        EXPECT_EQ(second->GetServiceId(), 0x02C1);
        EXPECT_EQ(second->GetEitScheduleFlag(), 1);
        EXPECT_EQ(second->GetEitPresentFollowingFlag(), 0);
        // 2 + 3 bytes for tag 0x48 and 2 + 4 for tag 0x49.
        EXPECT_EQ(second->GetDescriptorsLoopLength(), 11);
        ASSERT_EQ(second->GetDescriptors().size(), 2u);
        EXPECT_EQ(second->GetDescriptors()[0]->GetTag(), 0x48);
        EXPECT_EQ(second->GetDescriptors()[1]->GetTag(), 0x49);
    }
}

TEST(SdtSection, FlagBytesAndALoopLengthPastTheCrc) {
    // Byte 2 = 0x03, byte 3 = 0x9F: both EIT flags, running, scrambled, and the high four
    // bits 0xF of descriptors_loop_length, so the loop claims 0xF02 bytes. It is cut at
    // the CRC_32, keeping the one descriptor that is there.
    std::vector<uint8_t> bytes =
        SdtHeader().Bytes({0x12, 0x34, 0x03, 0x9F, 0x02}).Descriptor(0x48, {0x01, 0x00, 0x00}).Build();
    CSdtSection sdt(bytes.data());
    ASSERT_EQ(sdt.GetServices().size(), 1u);
    const CSdtService* s = sdt.GetServices()[0];
    EXPECT_EQ(s->GetServiceId(), 0x1234);
    EXPECT_EQ(s->GetEitScheduleFlag(), 1);
    EXPECT_EQ(s->GetEitPresentFollowingFlag(), 1);
    // 0x9F is 100 1 1111: status 4, the free CA bit, then the top of the length. The bytes are
    // written by hand because EndLength would fill in the true length.
    EXPECT_EQ(s->GetRunningStatus(), 4);
    EXPECT_EQ(s->GetFreeCaMode(), 1);
    EXPECT_EQ(s->GetDescriptorsLoopLength(), 0xF02);
    ASSERT_EQ(s->GetDescriptors().size(), 1u);
    EXPECT_EQ(s->GetDescriptors()[0]->GetTag(), 0x48);
}

TEST(SdtSection, UnmappedTagStaysAsAGenericDescriptorAfterTheServiceDescriptor) {
    CSectionBuilder b = SdtHeader();
    BeginService(b, 0x0585).Descriptor(0x48, {0x01, 0x00, 0x00}).Descriptor(0xB2, {0x00, 0x40, 0xF0, 0x02}).EndLength();
    std::vector<uint8_t> bytes = b.Build();
    CSdtSection sdt(bytes.data());
    ASSERT_EQ(sdt.GetServices().size(), 1u);
    const auto& d = sdt.GetServices()[0]->GetDescriptors();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0]->GetTag(), 0x48);
    EXPECT_EQ(d[1]->GetTag(), 0xB2);
    EXPECT_EQ(d[1]->GetLength(), 4);
    const CDescriptor& second = *d[1];
    EXPECT_EQ(typeid(second), typeid(CDescriptor));
}

TEST(SdtSection, DescriptorPastItsLoopIsCutAndTheNextServiceStillFound) {
    // The first loop is 3 bytes long but its descriptor says 5: the next service starts
    // after the 3 bytes all the same.
    CSectionBuilder b = SdtHeader();
    // EndLength fills in 3, the bytes really written, while the descriptor inside says 5 and has a
    // single payload byte. Stepping by the descriptor's length would run into the next service.
    BeginService(b, 0x0001).Bytes({0x48, 0x05, 0x01}).EndLength();
    BeginService(b, 0x0002).EndLength();
    std::vector<uint8_t> bytes = b.Build();
    CSdtSection sdt(bytes.data());
    ASSERT_EQ(sdt.GetServices().size(), 2u);
    ASSERT_EQ(sdt.GetServices()[0]->GetDescriptors().size(), 1u);
    // The cut descriptor is kept and still reports its declared length.
    EXPECT_EQ(sdt.GetServices()[0]->GetDescriptors()[0]->GetLength(), 5);
    EXPECT_EQ(sdt.GetServices()[1]->GetServiceId(), 0x0002);
}

TEST(SdtSection, PartialServiceBeforeTheCrcIsDropped) {
    // A service starts with 5 bytes, so 4 is the longest tail that forms none; a fifth zero byte
    // would complete a service with id 0 and an empty loop.
    for (int extra = 1; extra <= 4; ++extra) {
        SCOPED_TRACE(extra);
        CSectionBuilder b = SdtHeader();
        BeginService(b, 0x0001).EndLength();
        for (int i = 0; i < extra; ++i) b.U8(0x00);
        std::vector<uint8_t> bytes = b.Build();
        CSdtSection sdt(bytes.data());
        EXPECT_EQ(sdt.GetServices().size(), 1u);
    }
}

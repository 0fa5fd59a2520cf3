/*
 * Checks the sections for time and date, time offset, stuffing, CA messages and selection
 * information. Most inputs come from CSectionBuilder, a few are literal bytes, and each is decoded
 * by constructing the section class on the buffer's pointer. The cases fix which bytes belong to a
 * section: those within section_length, less the CRC_32 where there is one. Loop lengths that
 * claim more are still reported as coded, but the content is cut at that limit.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dvb/CaMessageSection.h"
#include "dvb/SitSection.h"
#include "dvb/StuffingSection.h"
#include "dvb/TdtSection.h"
#include "dvb/TotSection.h"
#include "sections/SectionBuilder.h"
#include "tests/support/SectionTestSupport.h"

namespace {
// A local time offset descriptor: "DEU", region 0, +01:00, change 2017-10-29 01:00:00 to +02:00.
const std::vector<uint8_t> kLocalTimeOffset = {'D',  'E',  'U',  0x02, 0x01, 0x00, 0xE2,
                                               0xC7, 0x01, 0x00, 0x00, 0x02, 0x00};
}  // namespace

TEST(TdtSection, WorkedExample) {
    // The low 12 bits of 70 05 are the section_length, 5: two bytes of date and three of time.
    // Both come back as coded, so 12:45:00 reads as 0x124500 and is not converted to seconds.
    const std::vector<uint8_t> bytes = {0x70, 0x70, 0x05, 0xC0, 0x79, 0x12, 0x45, 0x00};
    CTdtSection tdt(bytes.data());
    EXPECT_EQ(tdt.GetTableId(), 0x70);
    EXPECT_EQ(tdt.GetSectionLength(), 5);
    EXPECT_EQ(tdt.GetUtcTimeMjd(), 0xC079);
    EXPECT_EQ(tdt.GetUtcTimeBcd(), 0x124500u);
}

TEST(TdtSection, ShortSectionLengthReadsOnlyItsOwnBytes) {
    // section_length 2: the MJD is there, the BCD time is not and reads 0.
    const std::vector<uint8_t> bytes = {0x70, 0x70, 0x02, 0xC0, 0x79};
    CTdtSection tdt(bytes.data());
    EXPECT_EQ(tdt.GetUtcTimeMjd(), 0xC079);
    EXPECT_EQ(tdt.GetUtcTimeBcd(), 0u);
}

TEST(TotSection, DescriptorLoop) {
    // The true adds a CRC_32 to a section with the short header; the stuffing and CA sections
    // below go without it, and all their bytes after the header are payload.
    std::vector<uint8_t> empty = CSectionBuilder::Short(0x73, true).U16(0xE284).U24(0x101500).U16(0xF000).Build();
    CTotSection none(empty.data());
    EXPECT_EQ(none.GetUtcTimeMjd(), 0xE284);
    EXPECT_EQ(none.GetUtcTimeBcd(), 0x101500u);
    EXPECT_EQ(none.GetDescriptorsLoopLength(), 0);
    EXPECT_TRUE(none.GetDescriptors().empty());

    std::vector<uint8_t> one = CSectionBuilder::Short(0x73, true)
                                   .U16(0xE284)
                                   .U24(0x101500)
                                   .BeginLength()
                                   .Descriptor(0x58, kLocalTimeOffset)
                                   .EndLength()
                                   .Build();
    CTotSection tot(one.data());
    // The 13 bytes of kLocalTimeOffset plus tag and length.
    EXPECT_EQ(tot.GetDescriptorsLoopLength(), 15);
    ASSERT_EQ(tot.GetDescriptors().size(), 1u);
    EXPECT_EQ(tot.GetDescriptors()[0]->GetTag(), 0x58);
}

TEST(TotSection, LoopPastTheCrcIsCut) {
    // The loop claims 0x100 bytes; the descriptor in front of the CRC_32 is kept, the
    // CRC_32 is not read as a descriptor.
    std::vector<uint8_t> bytes = CSectionBuilder::Short(0x73, true)
                                     .U16(0xE284)
                                     .U24(0x101500)
                                     .U16(0xF100)
                                     .Descriptor(0x58, kLocalTimeOffset)
                                     .Build();
    CTotSection tot(bytes.data());
    // Reported as coded, 256, though only 15 bytes stand between this field and the CRC_32.
    EXPECT_EQ(tot.GetDescriptorsLoopLength(), 0x100);
    ASSERT_EQ(tot.GetDescriptors().size(), 1u);
    EXPECT_EQ(tot.GetDescriptors()[0]->GetTag(), 0x58);
}

TEST(PayloadSections, PayloadIsTheSectionLengthBytesAfterTheHeader) {
    // Stuffing with section_length 5 and 0; a CA message 0x81 with section_length 10.
    std::vector<uint8_t> stuffing = CSectionBuilder::Short(0x72).Bytes({1, 2, 3, 4, 5}).Build();
    // The section object is a temporary that lives until the comparison is done, so this holds
    // whether GetPayload returns a copy or a reference.
    EXPECT_EQ(CStuffingSection(stuffing.data()).GetPayload(), std::vector<uint8_t>({1, 2, 3, 4, 5}));
    std::vector<uint8_t> empty = CSectionBuilder::Short(0x72).Build();
    EXPECT_TRUE(CStuffingSection(empty.data()).GetPayload().empty());

    std::vector<uint8_t> ecm =
        CSectionBuilder::Short(0x81).Bytes({0x80, 0xAA, 0x03, 0x00, 0x21, 0x00, 0x10, 0x00, 0x08, 0x42}).Build();
    CCaMessageSection ca(ecm.data());
    EXPECT_EQ(ca.GetTableId(), 0x81);
    EXPECT_EQ(ca.GetSectionLength(), 10);
    // Bytes 3 to 12: the 3 header bytes are skipped and the 10 that section_length counts are
    // kept.
    EXPECT_EQ(ca.GetPayload(), std::vector<uint8_t>(ecm.begin() + 3, ecm.begin() + 13));
}

TEST(PayloadSections, CopyStopsAtTheSectionsEnd) {
    // A buffer holding more than section_length says: only the section's own bytes are copied.
    std::vector<uint8_t> bytes = CSectionBuilder::Short(0x82).Bytes({9, 8, 7, 6}).ForceSectionLength(2).Build();
    EXPECT_EQ(CCaMessageSection(bytes.data()).GetPayload(), std::vector<uint8_t>({9, 8}));
    bytes = ExactSection(bytes);
    // The table_id is still 0x82 here, so the stuffing class has to give the payload without
    // insisting on its own table_id.
    EXPECT_EQ(CStuffingSection(bytes.data()).GetPayload(), std::vector<uint8_t>({9, 8}));
}

TEST(SitSection, WorkedExample) {
    // No transmission info; one service with an empty loop, byte 2 = 0xC0.
    std::vector<uint8_t> bytes =
        CSectionBuilder::Long(0x7F, 0xFFFF, 1).U16(0xF000).Bytes({0x00, 0x01, 0xC0, 0x00}).Build();
    CSitSection sit(bytes.data());
    EXPECT_EQ(sit.GetTableIdExtension(), 0xFFFF);
    EXPECT_EQ(sit.GetTransmissionInfoLoopLength(), 0);
    EXPECT_TRUE(sit.GetDescriptors().empty());
    ASSERT_EQ(sit.GetServices().size(), 1u);
    const CSitService* s = sit.GetServices()[0];
    EXPECT_EQ(s->GetServiceId(), 1);
    // Byte 2, 0xC0, is 1 100 0000: a reserved bit, running_status 4 and the top four bits of the
    // loop length.
    EXPECT_EQ(s->GetRunningStatus(), 4);
    EXPECT_EQ(s->GetServiceLoopLength(), 0);
    EXPECT_TRUE(s->GetDescriptors().empty());
}

TEST(SitSection, BothLoopsAndAPartialServiceDropped) {
    // A service starts with 4 bytes, so up to 3 trailing zero bytes must not become a third one.
    // The round with 0 is the plain section for comparison.
    for (int extra = 0; extra <= 3; ++extra) {
        SCOPED_TRACE(extra);
        CSectionBuilder b = CSectionBuilder::Long(0x7F, 0xFFFF, 1);
        b.BeginLength().Descriptor(0x63, {0xC0, 0xEA, 0x60, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}).EndLength();
        // BeginLength(12, 0xA) writes a 12-bit length below the four bits 1010. The descriptors
        // that follow take 5 and 7 bytes, so the length becomes 12.
        b.U16(0x0142).BeginLength(12, 0xA);  // reserved bit 1, running_status 2
        b.Descriptor(0x48, {0x01, 0x00, 0x00}).Descriptor(0x4D, {'d', 'e', 'u', 0x00, 0x00}).EndLength();
        b.U16(0x0143).BeginLength(12, 0x5).EndLength();  // running_status 5
        for (int i = 0; i < extra; ++i) b.U8(0x00);
        std::vector<uint8_t> bytes = b.Build();
        CSitSection sit(bytes.data());
        // The descriptor's 8 bytes plus tag and length.
        EXPECT_EQ(sit.GetTransmissionInfoLoopLength(), 10);
        ASSERT_EQ(sit.GetDescriptors().size(), 1u);
        EXPECT_EQ(sit.GetDescriptors()[0]->GetTag(), 0x63);
        ASSERT_EQ(sit.GetServices().size(), 2u);
        EXPECT_EQ(sit.GetServices()[0]->GetServiceId(), 0x0142);
        EXPECT_EQ(sit.GetServices()[0]->GetRunningStatus(), 2);
        ASSERT_EQ(sit.GetServices()[0]->GetDescriptors().size(), 2u);
        EXPECT_EQ(sit.GetServices()[0]->GetDescriptors()[1]->GetTag(), 0x4D);
        EXPECT_EQ(sit.GetServices()[1]->GetRunningStatus(), 5);
    }
}

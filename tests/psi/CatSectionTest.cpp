/*
 * Assembles conditional access sections with CSectionBuilder, parses them with CCatSection and
 * checks the descriptor list that results. The cases turn on where the descriptor loop ends: it
 * has to stop at the CRC_32, whatever a descriptor_length claims.
 */
#include "psi/CatSection.h"

#include <gtest/gtest.h>

#include <vector>

#include "psi/MpegDescriptors.h"
#include "sections/Section.h"
#include "sections/SectionBuilder.h"

TEST(CatSection, SectionLengthNineHasNoDescriptors) {
    std::vector<uint8_t> bytes = CSectionBuilder::Long(0x01, 0xFFFF).Build();
    // section_length counts the bytes after itself: 5 remaining header bytes plus 4 of CRC_32 make
    // 9, which leaves no room for descriptors.
    ASSERT_EQ(CSection(bytes.data()).GetSectionLength(), 9);
    CCatSection cat(bytes.data());
    EXPECT_TRUE(cat.GetDescriptors().empty());
}

TEST(CatSection, CaDescriptorsInSectionOrder) {
    // The third argument is the version number read back below. In E0 20 the top three bits are
    // reserved, so the 13-bit PID is 0x0020.
    std::vector<uint8_t> bytes = CSectionBuilder::Long(0x01, 0xFFFF, 4)
                                     .Bytes({0x09, 0x04, 0x06, 0x02, 0xE0, 0x20})
                                     .Bytes({0x09, 0x04, 0x01, 0x00, 0xE0, 0x30})
                                     .Build();
    CCatSection cat(bytes.data());
    EXPECT_EQ(cat.GetVersionNumber(), 4);
    // The size must be asserted before the list is indexed.
    ASSERT_EQ(cat.GetDescriptors().size(), 2u);
    auto* first = dynamic_cast<const CCaDescriptor*>(cat.GetDescriptors()[0]);
    auto* second = dynamic_cast<const CCaDescriptor*>(cat.GetDescriptors()[1]);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetCaSystemId(), 0x0602);
    EXPECT_EQ(first->GetCaPid(), 0x0020);
    EXPECT_EQ(second->GetCaSystemId(), 0x0100);
    EXPECT_EQ(second->GetCaPid(), 0x0030);
}

TEST(CatSection, UnmappedTagDoesNotStopTheLoop) {
    std::vector<uint8_t> bytes = CSectionBuilder::Long(0x01, 0xFFFF)
                                     .Descriptor(0x65, {0x01})
                                     .Descriptor(0x09, {0x06, 0x02, 0xE0, 0x20})
                                     .Build();
    CCatSection cat(bytes.data());
    ASSERT_EQ(cat.GetDescriptors().size(), 2u);
    // The unmapped descriptor stays in the list with its tag and length, so the CA descriptor is
    // at index 1, not 0.
    EXPECT_EQ(cat.GetDescriptors()[0]->GetTag(), 0x65);
    EXPECT_EQ(cat.GetDescriptors()[0]->GetLength(), 1);
    auto* ca = dynamic_cast<const CCaDescriptor*>(cat.GetDescriptors()[1]);
    ASSERT_NE(ca, nullptr);
    EXPECT_EQ(ca->GetCaPid(), 0x0020);
}

TEST(CatSection, DescriptorRunningIntoTheCrcIsCutThere) {
    // descriptor_length 10, but only the four fixed bytes stand before the CRC_32:
    // the CRC_32 must not turn up as private data.
    std::vector<uint8_t> bytes =
        CSectionBuilder::Long(0x01, 0xFFFF).Bytes({0x09, 0x04, 0x01, 0x00, 0xE0, 0x30}).Bytes({0x09, 0x0A, 0x06, 0x02, 0xE0, 0x20}).Build();
    CCatSection cat(bytes.data());
    ASSERT_EQ(cat.GetDescriptors().size(), 2u);
    auto* cut = dynamic_cast<const CCaDescriptor*>(cat.GetDescriptors()[1]);
    ASSERT_NE(cut, nullptr);
    // The length stays as coded, 10, although only 4 payload bytes were there to read.
    EXPECT_EQ(cut->GetLength(), 10);
    EXPECT_EQ(cut->GetCaSystemId(), 0x0602);
    EXPECT_EQ(cut->GetCaPid(), 0x0020);
    EXPECT_TRUE(cut->GetPrivateData().empty());
}

// A descriptor needs a tag and a length byte; the trailing 0x09 is a tag alone, so it adds no
// entry and the one before it stays.
TEST(CatSection, LoneByteBeforeTheCrcIsNotADescriptor) {
    std::vector<uint8_t> bytes = CSectionBuilder::Long(0x01, 0xFFFF).Descriptor(0x09, {0x06, 0x02, 0xE0, 0x20}).U8(0x09).Build();
    CCatSection cat(bytes.data());
    EXPECT_EQ(cat.GetDescriptors().size(), 1u);
}

/*
 * Builds PMT sections, parses them with CPmtSection and checks the PCR PID, the programme's
 * descriptors and the streams with their own descriptors. The layout nests lengths:
 * program_info_length places the start of the stream loop, and each stream's ES_info_length places
 * the next stream. The later cases make those lengths, or the section itself, disagree with the
 * bytes present. They expect whole items to be kept, and the CRC_32 never to be taken for content.
 */
#include "psi/PmtSection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "psi/MpegDescriptors.h"
#include "sections/Section.h"
#include "sections/SectionBuilder.h"
#include "tests/support/SectionTestSupport.h"

namespace {
// Stops after PCR_PID, so the caller must append program_info_length next, either as raw bytes or
// through BeginLength and EndLength. Without it the first stream's bytes would be read as that
// length.
CSectionBuilder PmtHeader(uint16_t program, uint16_t pcrPid) {
    CSectionBuilder b = CSectionBuilder::Long(0x02, program, 1);
    b.Pid(pcrPid);
    return b;
}
}  // namespace

TEST(PmtSection, OneStreamWithoutDescriptors) {
    // F0 00 is a program_info_length of 0 under four set reserved bits. The stream is type 02, PID
    // E1 00 (0x100 under three reserved bits) and an ES_info_length of 0.
    std::vector<uint8_t> bytes = PmtHeader(0x0102, 0x0100).Bytes({0xF0, 0x00}).Bytes({0x02, 0xE1, 0x00, 0xF0, 0x00}).Build();
    CPmtSection pmt(bytes.data());

    EXPECT_EQ(pmt.GetTableIdExtension(), 0x0102);
    EXPECT_EQ(pmt.GetPcrPid(), 0x0100);
    EXPECT_TRUE(pmt.GetDescriptors().empty());
    ASSERT_EQ(pmt.GetStreams().size(), 1u);
    EXPECT_EQ(pmt.GetStreams()[0]->GetStreamType(), 2);
    EXPECT_EQ(pmt.GetStreams()[0]->GetElementaryPid(), 0x100);
    EXPECT_TRUE(pmt.GetStreams()[0]->GetDescriptors().empty());
}

TEST(PmtSection, StreamAndProgrammeDescriptorsGoToTheirOwnLists) {
    // Each BeginLength and EndLength pair encloses one descriptor loop. The first holds six bytes,
    // tag, length and four of payload, and the last is empty. The audio stream comes first
    // although its PID is higher, so a parser that sorted by PID would fail here.
    std::vector<uint8_t> bytes = PmtHeader(1, 0x1FFF)
                                     .BeginLength()
                                     .Descriptor(0x09, {0x06, 0x02, 0xE0, 0x20})
                                     .EndLength()
                                     .U8(0x04)
                                     .Pid(0x0101)
                                     .BeginLength()
                                     .Descriptor(0x0A, {'e', 'n', 'g', 0x01})
                                     .EndLength()
                                     .U8(0x02)
                                     .Pid(0x0100)
                                     .BeginLength()
                                     .EndLength()
                                     .Build();
    CPmtSection pmt(bytes.data());

    EXPECT_EQ(pmt.GetPcrPid(), 0x1FFF);
    ASSERT_EQ(pmt.GetDescriptors().size(), 1u);
    // The list holds base pointers. The cast yields null if tag 0x09 was not parsed into its own
    // class, and the ASSERT then stops the test before the pointer is used.
    auto* ca = dynamic_cast<const CCaDescriptor*>(pmt.GetDescriptors()[0]);
    ASSERT_NE(ca, nullptr);
    // The payload's last two bytes, E0 20, are the PID 0x0020 under three reserved bits.
    EXPECT_EQ(ca->GetCaPid(), 0x0020);

    ASSERT_EQ(pmt.GetStreams().size(), 2u);
    const CPmtStream* audio = pmt.GetStreams()[0];
    EXPECT_EQ(audio->GetStreamType(), 4);
    EXPECT_EQ(audio->GetElementaryPid(), 0x0101);
    ASSERT_EQ(audio->GetDescriptors().size(), 1u);
    auto* lang = dynamic_cast<const CIso639LanguageDescriptor*>(audio->GetDescriptors()[0]);
    ASSERT_NE(lang, nullptr);
    ASSERT_EQ(lang->GetLanguages().size(), 1u);
    EXPECT_EQ(std::string(lang->GetLanguages()[0]->GetLanguageCode()), "eng");
    EXPECT_EQ(pmt.GetStreams()[1]->GetElementaryPid(), 0x0100);
    EXPECT_TRUE(pmt.GetStreams()[1]->GetDescriptors().empty());
}

TEST(PmtSection, StreamsStartAfterProgramInfoLengthWhereverItsLoopEnded) {
    // program_info_length 3 holds a descriptor that claims 4 payload bytes: the
    // descriptor is cut at the loop's end and the stream loop starts at 12 + 3.
    std::vector<uint8_t> bytes =
        PmtHeader(1, 0x100).Bytes({0xF0, 0x03, 0x05, 0x04, 0x41}).U8(0x1B).Pid(0x0200).Bytes({0xF0, 0x00}).Build();
    CPmtSection pmt(bytes.data());
    ASSERT_EQ(pmt.GetDescriptors().size(), 1u);
    EXPECT_EQ(pmt.GetDescriptors()[0]->GetTag(), 0x05);
    // Trusting the descriptor's own length would take 41 1B E2 00 as its payload and start the
    // stream loop at F0 00, in the middle of the real entry.
    ASSERT_EQ(pmt.GetStreams().size(), 1u);
    EXPECT_EQ(pmt.GetStreams()[0]->GetStreamType(), 0x1B);
    EXPECT_EQ(pmt.GetStreams()[0]->GetElementaryPid(), 0x0200);
}

TEST(PmtSection, ProgramInfoReachingTheCrcLeavesNoStreams) {
    // program_info_length covers the stream bytes and the CRC_32 too.
    std::vector<uint8_t> bytes = PmtHeader(1, 0x100).Bytes({0xF0, 0x0B}).Bytes({0x02, 0xE1, 0x00, 0xF0, 0x00}).Build();
    // The length says 11, but only five stream bytes and four of CRC_32 follow, so it points past
    // the end of the section as well.
    CPmtSection pmt(bytes.data());
    EXPECT_TRUE(pmt.GetStreams().empty());
    // The five stream bytes are read as the descriptor loop, never the CRC_32.
    ASSERT_EQ(pmt.GetDescriptors().size(), 1u);
    // Read as a descriptor, 02 is the tag and E1 claims 225 payload bytes, of which 00 F0 00 are
    // there.
    EXPECT_EQ(pmt.GetDescriptors()[0]->GetTag(), 0x02);
}

TEST(PmtSection, TwoStreamsWithTheSamePidAreBothKept) {
    std::vector<uint8_t> bytes = PmtHeader(1, 0x100)
                                     .Bytes({0xF0, 0x00})
                                     .Bytes({0x02, 0xE1, 0x00, 0xF0, 0x00})
                                     .Bytes({0x03, 0xE1, 0x00, 0xF0, 0x00})
                                     .Build();
    CPmtSection pmt(bytes.data());
    // The PID is not a key: a map by PID would lose one of the two, and the differing stream types
    // show that both survive in order.
    ASSERT_EQ(pmt.GetStreams().size(), 2u);
    EXPECT_EQ(pmt.GetStreams()[0]->GetStreamType(), 2);
    EXPECT_EQ(pmt.GetStreams()[1]->GetStreamType(), 3);
    EXPECT_EQ(pmt.GetStreams()[1]->GetElementaryPid(), 0x100);
}

TEST(PmtSection, EsInfoLoopIsCutAtTheCrc) {
    // The second stream's ES_info_length says 20, but only one whole descriptor and
    // one byte are left before the CRC_32: the stream is kept with that descriptor.
    std::vector<uint8_t> bytes = ExactSection(PmtHeader(1, 0x100)
                                                  .Bytes({0xF0, 0x00})
                                                  .Bytes({0x02, 0xE1, 0x00, 0xF0, 0x00})
                                                  .Bytes({0x04, 0xE1, 0x01, 0xF0, 20})
                                                  .Descriptor(0x0A, {'d', 'e', 'u', 0x00})
                                                  .U8(0x52)
                                                  .Build());
    CPmtSection pmt(bytes.data());
    ASSERT_EQ(pmt.GetStreams().size(), 2u);
    const CPmtStream* cut = pmt.GetStreams()[1];
    EXPECT_EQ(cut->GetElementaryPid(), 0x101);
    // The lone 0x52 is a tag without a length byte. If the loop ran on into the CRC_32, its first
    // byte would serve as that length and a second descriptor would appear here.
    ASSERT_EQ(cut->GetDescriptors().size(), 1u);
    EXPECT_EQ(cut->GetDescriptors()[0]->GetTag(), 0x0A);
}

TEST(PmtSection, PartialStreamEntryBeforeTheCrcIsDropped) {
    for (int extra = 1; extra <= 4; ++extra) {
        SCOPED_TRACE(extra);
        // A new builder each round, so the extra bytes do not add up from one round to the next.
        CSectionBuilder b = PmtHeader(1, 0x100).Bytes({0xF0, 0x00}).Bytes({0x02, 0xE1, 0x00, 0xF0, 0x00});
        // A stream entry needs five bytes before its descriptors. Even one extra byte would make a
        // full entry together with the four of the CRC_32, so each count tests that boundary.
        for (int i = 0; i < extra; ++i) b.U8(0x06);
        std::vector<uint8_t> bytes = b.Build();
        CPmtSection pmt(bytes.data());
        EXPECT_EQ(pmt.GetStreams().size(), 1u);
    }
}

TEST(PmtSection, SectionTooShortForItsFixedFieldsReadsNothingOutside) {
    // section_length 9: header and CRC_32 only, no PCR_PID or program_info_length.
    std::vector<uint8_t> bytes = ExactSection(CSectionBuilder::Long(0x02, 1).Build());
    CPmtSection pmt(bytes.data());
    // PCR_PID would lie where the CRC_32 begins. The expected 0 shows that the field is left empty
    // and not filled from the checksum.
    EXPECT_EQ(pmt.GetPcrPid(), 0);
    EXPECT_TRUE(pmt.GetDescriptors().empty());
    EXPECT_TRUE(pmt.GetStreams().empty());
}

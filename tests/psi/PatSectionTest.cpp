/*
 * Builds PAT sections in memory, parses them with CPatSection and checks how the entries are split
 * between the network list and the program list. The parser gets a bare pointer with no size, so
 * section_length inside the bytes has to tell it where to stop. Several cases therefore turn on
 * that length: no entries, the greatest number of them, stray bytes before the CRC_32, and a
 * length shorter than the data.
 */
#include "psi/PatSection.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "sections/Section.h"
#include "sections/SectionBuilder.h"
#include "tests/support/SectionTestSupport.h"

namespace {
using Entry = std::pair<uint16_t, uint16_t>;  // program_number, PID

// Each entry adds four bytes: a 16-bit program_number, then a PID in two. The builder is returned
// before Build, so a test can still append stray bytes or force the length.
CSectionBuilder PatBuilder(uint16_t tsid, const std::vector<Entry>& entries) {
    CSectionBuilder b = CSectionBuilder::Long(0x00, tsid, 3, 0, 0);
    for (const Entry& e : entries) b.U16(e.first).Pid(e.second);
    return b;
}
}  // namespace

TEST(PatSection, SplitsNetworkAndProgrammeEntriesInSectionOrder) {
    std::vector<uint8_t> bytes = PatBuilder(0x1234, {{0, 0x0010}, {1, 0x0100}, {2, 0x0200}}).Build();
    CPatSection pat(bytes.data());

    EXPECT_EQ(pat.GetTableIdExtension(), 0x1234);
    EXPECT_EQ(pat.GetVersionNumber(), 3);
    // ASSERT, not EXPECT: the lines below index the list and must not run if it is too short.
    // Program_number 0 is what puts an entry here.
    ASSERT_EQ(pat.GetNetworkEntries().size(), 1u);
    EXPECT_EQ(pat.GetNetworkEntries()[0]->GetProgramNumber(), 0);
    EXPECT_EQ(pat.GetNetworkEntries()[0]->GetPid(), 0x0010);
    ASSERT_EQ(pat.GetProgramEntries().size(), 2u);
    EXPECT_EQ(pat.GetProgramEntries()[0]->GetProgramNumber(), 1);
    EXPECT_EQ(pat.GetProgramEntries()[0]->GetPid(), 0x0100);
    EXPECT_EQ(pat.GetProgramEntries()[1]->GetProgramNumber(), 2);
    EXPECT_EQ(pat.GetProgramEntries()[1]->GetPid(), 0x0200);
}

TEST(PatSection, SectionLengthNineHasNoEntries) {
    std::vector<uint8_t> bytes = PatBuilder(1, {}).Build();
    // Five header bytes after section_length plus four of CRC_32 make 9, which leaves nothing for
    // entries.
    ASSERT_EQ(CSection(bytes.data()).GetSectionLength(), 9);
    CPatSection pat(bytes.data());
    EXPECT_TRUE(pat.GetNetworkEntries().empty());
    EXPECT_TRUE(pat.GetProgramEntries().empty());
}

TEST(PatSection, ReservedBitsAreDroppedAndDuplicatesKept) {
    std::vector<uint8_t> bytes =
        CSectionBuilder::Long(0x00, 1).U16(0xFFFF).Bytes({0xFF, 0xFF}).U16(7).Pid(0x30, 0).U16(7).Pid(0x31).Build();
    CPatSection pat(bytes.data());
    ASSERT_EQ(pat.GetProgramEntries().size(), 3u);
    EXPECT_EQ(pat.GetProgramEntries()[0]->GetProgramNumber(), 0xFFFF);
    // A PID is the low 13 bits, so FF FF without its top three bits is 0x1FFF.
    EXPECT_EQ(pat.GetProgramEntries()[0]->GetPid(), 0x1FFF);
    EXPECT_EQ(pat.GetProgramEntries()[1]->GetProgramNumber(), 7);
    EXPECT_EQ(pat.GetProgramEntries()[1]->GetPid(), 0x30);
    EXPECT_EQ(pat.GetProgramEntries()[2]->GetProgramNumber(), 7);
    EXPECT_EQ(pat.GetProgramEntries()[2]->GetPid(), 0x31);
}

TEST(PatSection, PartialEntryBeforeTheCrcIsNotAnEntry) {
    // One whole entry, then 1 to 3 bytes that cannot make another: the CRC_32 must
    // never be read as the rest of an entry.
    for (int extra = 1; extra <= 3; ++extra) {
        SCOPED_TRACE(extra);
        CSectionBuilder b = PatBuilder(1, {{5, 0x0500}});
        for (int i = 0; i < extra; ++i) b.U8(0x00);
        std::vector<uint8_t> bytes = b.Build();
        CPatSection pat(bytes.data());
        ASSERT_EQ(pat.GetProgramEntries().size(), 1u);
        EXPECT_EQ(pat.GetProgramEntries()[0]->GetPid(), 0x0500);
        // With two or three extra zero bytes, reading on into the CRC_32 would give program_number
        // 0, and the false entry would land in this list.
        EXPECT_TRUE(pat.GetNetworkEntries().empty());
    }
}

TEST(PatSection, ReadsOnlyWithinItsSectionLength) {
    // section_length says one entry; the bytes after it (two more entries) are not the
    // section's. Cut to the extent, so that any read beyond it is out of bounds.
    std::vector<uint8_t> bytes =
        ExactSection(PatBuilder(1, {{1, 0x0100}, {2, 0x0200}, {3, 0x0300}}).ForceSectionLength(13).Build());
    // Three bytes up to the end of section_length, plus the 13 that it counts.
    ASSERT_EQ(bytes.size(), 16u);
    CPatSection pat(bytes.data());
    ASSERT_EQ(pat.GetProgramEntries().size(), 1u);
    EXPECT_EQ(pat.GetProgramEntries()[0]->GetProgramNumber(), 1);
    // The CRC_32 is the last four bytes of the extent: here the second entry's bytes.
    EXPECT_EQ(pat.GetCrc32(), 0x0002E200u);
}

TEST(PatSection, LongestSectionHolds253Entries) {
    std::vector<Entry> entries;
    for (uint16_t i = 1; i <= 253; ++i) entries.push_back({i, static_cast<uint16_t>(0x100 + i)});
    std::vector<uint8_t> bytes = PatBuilder(1, entries).Build();
    // 9 + 253 * 4 = 1021, the greatest section_length a PAT may have; one more entry would need
    // 1025.
    ASSERT_EQ(CSection(bytes.data()).GetSectionLength(), 1021);
    CPatSection pat(bytes.data());
    ASSERT_EQ(pat.GetProgramEntries().size(), 253u);
    EXPECT_EQ(pat.GetProgramEntries().back()->GetProgramNumber(), 253);
    EXPECT_EQ(pat.GetProgramEntries().back()->GetPid(), 0x100 + 253);
}

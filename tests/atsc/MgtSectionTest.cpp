/*
 * Builds ATSC master guide table sections (0xC7), decodes them and checks the table entries and
 * the descriptor loop behind them. MgtHeader starts a section with a chosen table count, and the
 * tests append entries and loop bytes that may or may not agree with it. The rule under test is
 * that entries are read while they fit before the CRC_32, and that the trailing loop is read only
 * when every announced entry was.
 */
#include "atsc/MgtSection.h"

#include <gtest/gtest.h>

#include <vector>

#include "sections/SectionBuilder.h"

namespace {
// Writes protocol_version 0 and the 16-bit count, then returns the open builder by value, so that
// each test can append its own body before calling Build().
CSectionBuilder MgtHeader(uint16_t tablesDefined) {
    CSectionBuilder b = CSectionBuilder::Long(0xC7, 0x0000, 12);
    b.U8(0).U16(tablesDefined);
    return b;
}

// The worked example entry: EIT-0 on PID 0x01FF, version 3, 4096 bytes, no descriptors.
const std::vector<uint8_t> kExampleEntry = {0x01, 0x00, 0xE1, 0xFF, 0xE3, 0x00, 0x00, 0x10, 0x00, 0xF0, 0x00};
}  // namespace

TEST(MgtSection, WorkedExampleEntryAndTheOneAfterIt) {
    CSectionBuilder b = MgtHeader(2);
    b.Bytes(kExampleEntry);
    // TVCT on 0x1FFB, every reserved bit set, with a two-descriptor loop.
    b.U16(0x0000).Pid(0x1FFB).U8(0xFF).U32(218).BeginLength(12, 0xF);
    // The first descriptor takes 2 + 3 bytes and the empty one 2, so the loop length becomes 7.
    // The section's own loop below holds 2 + 1 = 3.
    b.Descriptor(0x81, {0x01, 0x02, 0x03}).Descriptor(0xA0, {}).EndLength();
    b.BeginLength(12, 0xF).Descriptor(0x80, {0x00}).EndLength();
    std::vector<uint8_t> bytes = b.Build();
    CMgtSection mgt(bytes.data());
    EXPECT_EQ(mgt.GetTableId(), 0xC7);
    EXPECT_EQ(mgt.GetVersionNumber(), 12);
    EXPECT_EQ(mgt.GetProtocolVersion(), 0);
    EXPECT_EQ(mgt.GetTablesDefined(), 2);
    ASSERT_EQ(mgt.GetTables().size(), 2u);
    const CMgtTableEntry* e = mgt.GetTables()[0];
    EXPECT_EQ(e->GetTableType(), 0x0100);
    EXPECT_EQ(e->GetTableTypePid(), 0x01FF);
    EXPECT_EQ(e->GetTableTypeVersionNumber(), 3);
    EXPECT_EQ(e->GetNumberBytes(), 4096u);
    EXPECT_EQ(e->GetTableTypeDescriptorsLength(), 0);
    EXPECT_TRUE(e->GetDescriptors().empty());
    const CMgtTableEntry* tvct = mgt.GetTables()[1];
    EXPECT_EQ(tvct->GetTableType(), 0x0000);
    EXPECT_EQ(tvct->GetTableTypePid(), 0x1FFB);
    // 0xFF without its three reserved bits is 31, the highest version. In the example entry 0xE3
    // gives 3 in the same way, and 0xE1FF gives PID 0x01FF.
    EXPECT_EQ(tvct->GetTableTypeVersionNumber(), 31);
    EXPECT_EQ(tvct->GetNumberBytes(), 218u);
    EXPECT_EQ(tvct->GetTableTypeDescriptorsLength(), 7);
    ASSERT_EQ(tvct->GetDescriptors().size(), 2u);
    EXPECT_EQ(tvct->GetDescriptors()[0]->GetTag(), 0x81);
    EXPECT_EQ(tvct->GetDescriptors()[0]->GetLength(), 3);
    EXPECT_EQ(tvct->GetDescriptors()[1]->GetTag(), 0xA0);
    EXPECT_EQ(mgt.GetDescriptorsLength(), 3);
    ASSERT_EQ(mgt.GetDescriptors().size(), 1u);
    EXPECT_EQ(mgt.GetDescriptors()[0]->GetTag(), 0x80);
}

TEST(MgtSection, NoTablesAndNoDescriptors) {
    // The four high bits of 0xF000 are reserved, which leaves a descriptors_length of 0.
    std::vector<uint8_t> bytes = MgtHeader(0).U16(0xF000).Build();
    CMgtSection mgt(bytes.data());
    EXPECT_TRUE(mgt.GetTables().empty());
    EXPECT_TRUE(mgt.GetDescriptors().empty());
    EXPECT_EQ(mgt.GetDescriptorsLength(), 0);
}

TEST(MgtSection, EntriesAreReadOnlyWhileTheyFitBeforeTheCrc) {
    struct SCase {
        const char* name;
        uint16_t tablesDefined;
        std::vector<uint8_t> tail;  // after two whole example entries
        size_t entries;
    };
    // The trailing loop bytes of a section whose count is right.
    const std::vector<uint8_t> loop = {0xF0, 0x02, 0x80, 0x00};
    std::vector<uint8_t> partial = {0x01, 0x01, 0xE1, 0xFF, 0xE3, 0x00};  // 6 of 11 fixed bytes
    std::vector<uint8_t> longLoop = {0x01, 0x01, 0xE1, 0xFF, 0xE3, 0x00, 0x00, 0x10, 0x00, 0xF0, 0x20, 0x80, 0x00};
    // 300 is 0x012C, so a count read from one byte would be 1 or 44. The third entry always
    // differs from the first two or is absent, and must not appear in part.
    const SCase cases[] = {
        {"count right", 2, loop, 2},
        // 300 tables: read as a 16-bit count, and cut where the bytes end.
        {"count above 255 with two entries", 300, loop, 2},
        {"third entry's fixed part cut", 3, partial, 2},
        {"third entry's descriptor loop past the CRC", 3, longLoop, 2},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CSectionBuilder b = MgtHeader(c.tablesDefined);
        b.Bytes(kExampleEntry).Bytes(kExampleEntry).Bytes(c.tail);
        std::vector<uint8_t> bytes = b.Build();
        CMgtSection mgt(bytes.data());
        EXPECT_EQ(mgt.GetTablesDefined(), c.tablesDefined);
        ASSERT_EQ(mgt.GetTables().size(), c.entries);
        for (const CMgtTableEntry* e : mgt.GetTables()) EXPECT_EQ(e->GetTableTypePid(), 0x01FF);
        // The trailing loop is read only behind a complete run of entries.
        const bool complete = c.tablesDefined == c.entries;
        // When an announced entry is missing, the start of the trailing loop is not known. In the
        // case of 300 tables the bytes behind the entries do form a valid loop, yet it stays
        // unread and its length remains 0.
        EXPECT_EQ(mgt.GetDescriptors().size(), complete ? 1u : 0u);
        EXPECT_EQ(mgt.GetDescriptorsLength(), complete ? 2 : 0);
    }
}

TEST(MgtSection, TrailingLoopIsCutAtTheCrc) {
    // descriptors_length 0x0FF with one whole descriptor and a lone byte before the CRC_32.
    std::vector<uint8_t> bytes = MgtHeader(1).Bytes(kExampleEntry).U16(0xF0FF).Descriptor(0x80, {0x01}).U8(0xA0).Build();
    CMgtSection mgt(bytes.data());
    EXPECT_EQ(mgt.GetTables().size(), 1u);
    // The length is reported as sent, not reduced to the 4 bytes there. The lone 0xA0 has no
    // length byte of its own before the CRC_32, so it makes no descriptor.
    EXPECT_EQ(mgt.GetDescriptorsLength(), 0xFF);
    ASSERT_EQ(mgt.GetDescriptors().size(), 1u);
    EXPECT_EQ(mgt.GetDescriptors()[0]->GetTag(), 0x80);
}

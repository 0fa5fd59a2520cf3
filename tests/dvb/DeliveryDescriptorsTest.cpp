/*
 * Decodes DVB delivery system, frequency list and cell descriptors from raw bytes and compares
 * each field with its expected value. Each test puts the bytes in a CDescriptorLoop, asks it for
 * the first descriptor of a type with First, and reads the getters. The tables mix complete
 * descriptors with short ones: a fixed field that is not there whole reads as 0, and a list keeps
 * its whole entries. For the cell descriptors, small helpers build cells and subcells whose stated
 * lengths can be made to disagree with the bytes. Byte numbers count from the tag, so the payload
 * starts at byte 2.
 */
#include "dvb/DeliveryDescriptors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/DescriptorTestSupport.h"

namespace {
// The value is the sum of each nibble times its power of ten. 0x1A is 1 * 10 + 10 = 20, and
// 0xFFFFFFFF is 15 * 11111111 = 166666665, the largest result, which still fits in 32 bits.
TEST(BcdToBinary, ReadsEachNibbleAsADecimalDigit) {
    struct {
        uint32_t bcd;
        uint32_t value;
    } cases[] = {
        {0x0, 0},
        {0x7, 7},
        {0x1925, 1925},
        {0x0192, 192},
        {0x01175725, 1175725},
        {0x99999999, 99999999},
        // Digits above 9 are not rejected: they count with their own value.
        {0xA, 10},
        {0x1A, 20},
        {0xFFFFFFFF, 166666665},
    };
    for (const auto& c : cases) {
        // Shows the input in hex, where its digits can be read off as BCD.
        SCOPED_TRACE(testing::Message() << std::hex << c.bcd);
        EXPECT_EQ(BcdToBinary(c.bcd), c.value);
    }
}

TEST(SatelliteDeliverySystemDescriptor, DecodesBcdFrequencyAndSymbolRate) {
    // Frequency is bytes 2 to 5, orbital position bytes 6 and 7. Byte 8 splits into 1, 2 and 5
    // bits: 0xA0 is 1 01 00000, west_east 1, polarization 1, modulation 0. Bytes 9 to 12 hold
    // seven BCD digits of symbol rate and a last nibble of inner FEC: 02 75 00 03 gives 275000 and
    // 3. With one of these four bytes missing, both read 0.
    struct {
        Bytes bytes;
        uint32_t frequency;
        uint16_t orbitalPosition;
        uint8_t westEast, polarization, modulation;
        uint32_t symbolRate;
        uint8_t fecInner;
    } cases[] = {
        {{0x43, 0x0B, 0x01, 0x17, 0x57, 0x25, 0x01, 0x92, 0xA0, 0x02, 0x75, 0x00, 0x03},
         1175725, 0x0192, 1, 1, 0, 275000, 3},
        {{0x43, 0x0B, 0x01, 0x24, 0x92, 0x50, 0x00, 0x30, 0x7F, 0x22, 0x00, 0x00, 0x0F},
         1249250, 0x0030, 0, 3, 0x1F, 2200000, 15},
        // Shorter than the fixed fields: the fields not there whole read as 0.
        {{0x43, 0x0A, 0x01, 0x17, 0x57, 0x25, 0x01, 0x92, 0xA0, 0x02, 0x75, 0x00}, 1175725, 0x0192, 1, 1, 0, 0, 0},
        {{0x43, 0x06, 0x01, 0x17, 0x57, 0x25, 0x01, 0x92}, 1175725, 0x0192, 0, 0, 0, 0, 0},
        {{0x43, 0x03, 0x01, 0x17, 0x57}, 0, 0, 0, 0, 0, 0, 0},
        {{0x43, 0x00}, 0, 0, 0, 0, 0, 0, 0},
        // The length runs past the loop: only the bytes that are there.
        {{0x43, 0x0B, 0x01, 0x17, 0x57, 0x25, 0x01, 0x92, 0xA0}, 1175725, 0x0192, 1, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        const auto* d = loop.First<CSatelliteDeliverySystemDescriptor>();
        ASSERT_NE(d, nullptr);
        // The length is the byte as received, even in the last case, where it says 11 and 7
        // payload bytes follow.
        EXPECT_EQ(d->GetLength(), c.bytes[1]);
        EXPECT_EQ(d->GetFrequency(), c.frequency);
        EXPECT_EQ(d->GetOrbitalPosition(), c.orbitalPosition);
        EXPECT_EQ(d->GetWestEastFlag(), c.westEast);
        EXPECT_EQ(d->GetPolarization(), c.polarization);
        EXPECT_EQ(d->GetModulation(), c.modulation);
        EXPECT_EQ(d->GetSymbolRate(), c.symbolRate);
        EXPECT_EQ(d->GetFecInner(), c.fecInner);
    }
    // The orbital position stays BCD; the pages turn it into tenths of a degree.
    CDescriptorLoop loop(cases[0].bytes);
    // 0x0192 becomes 192, which is 19.2 degrees. The getter alone would give the hexadecimal
    // value, 402.
    EXPECT_EQ(BcdToBinary(loop.First<CSatelliteDeliverySystemDescriptor>()->GetOrbitalPosition()), 192u);
}

// Frequency and symbol rate are packed as in the satellite descriptor, with different fields
// between them: outer FEC in the low half of byte 7 and modulation as the whole of byte 8.
TEST(CableDeliverySystemDescriptor, DecodesBcdFrequencyAndSymbolRate) {
    struct {
        Bytes bytes;
        uint32_t frequency;
        uint8_t fecOuter, modulation;
        uint32_t symbolRate;
        uint8_t fecInner;
    } cases[] = {
        // Reserved bits set: byte 6 and the high half of byte 7 are not kept.
        {{0x44, 0x0B, 0x03, 0x12, 0x00, 0x00, 0xFF, 0xF2, 0x03, 0x00, 0x69, 0x00, 0x05}, 3120000, 2, 3, 69000, 5},
        {{0x44, 0x0B, 0x08, 0x58, 0x00, 0x00, 0x00, 0x01, 0x05, 0x00, 0x52, 0x00, 0x0F}, 8580000, 1, 5, 52000, 15},
        // Short: missing fields read as 0.
        {{0x44, 0x07, 0x03, 0x12, 0x00, 0x00, 0xFF, 0xF2, 0x03}, 3120000, 2, 3, 0, 0},
        {{0x44, 0x05, 0x03, 0x12, 0x00, 0x00, 0xFF}, 3120000, 0, 0, 0, 0},
        {{0x44, 0x00}, 0, 0, 0, 0, 0},
    };
    // In the case of length 5, byte 7 is missing, so outer FEC reads 0 although the frequency
    // before it is complete.
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        const auto* d = loop.First<CCableDeliverySystemDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetFrequency(), c.frequency);
        EXPECT_EQ(d->GetFecOuter(), c.fecOuter);
        EXPECT_EQ(d->GetModulation(), c.modulation);
        EXPECT_EQ(d->GetSymbolRate(), c.symbolRate);
        EXPECT_EQ(d->GetFecInner(), c.fecInner);
    }
}

// Unlike the satellite and cable frequencies, this one is a plain binary number: 0x03B20B80 is
// 62000000. Read as BCD it would come out wrong without any error.
TEST(TerrestrialDeliverySystemDescriptor, DecodesPlainFrequencyAndModeBits) {
    // Bandwidth is the top three bits of byte 6, so 0x1F gives 0 and 0xE0 gives 7. In the second
    // case byte 7, 0x7F, is 01 111 111 and byte 8, 0xE4, is 111 00 10 0. The last case states 11
    // bytes but stops after byte 7: the fields of byte 8 read 0 and those before it keep their
    // values.
    struct {
        Bytes bytes;
        uint32_t centreFrequency;
        uint8_t bandwidth, constellation, hierarchy, codeRateHp, codeRateLp, guard, mode, otherFrequency;
    } cases[] = {
        // 10 010 001, 010 11 01 1; reserved bits and bytes 9 to 12 all set.
        {{0x5A, 0x0B, 0x03, 0xB2, 0x0B, 0x80, 0x1F, 0x91, 0x5B, 0xFF, 0xFF, 0xFF, 0xFF},
         62000000, 0, 2, 2, 1, 2, 3, 1, 1},
        {{0x5A, 0x0B, 0x04, 0x4A, 0xA2, 0x00, 0x7F, 0x7F, 0xE4, 0x00, 0x00, 0x00, 0x00},
         72000000, 3, 1, 7, 7, 7, 0, 2, 0},
        {{0x5A, 0x05, 0x03, 0xB2, 0x0B, 0x80, 0xE0}, 62000000, 7, 0, 0, 0, 0, 0, 0, 0},
        {{0x5A, 0x02, 0x03, 0xB2}, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {{0x5A, 0x0B, 0x03, 0xB2, 0x0B, 0x80, 0x1F, 0x91}, 62000000, 0, 2, 2, 1, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        const auto* d = loop.First<CTerrestrialDeliverySystemDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetCentreFrequency(), c.centreFrequency);
        EXPECT_EQ(d->GetBandwidth(), c.bandwidth);
        EXPECT_EQ(d->GetConstellation(), c.constellation);
        EXPECT_EQ(d->GetHierarchyInformation(), c.hierarchy);
        EXPECT_EQ(d->GetCodeRateHpStream(), c.codeRateHp);
        EXPECT_EQ(d->GetCodeRateLpStream(), c.codeRateLp);
        EXPECT_EQ(d->GetGuardInterval(), c.guard);
        EXPECT_EQ(d->GetTransmissionMode(), c.mode);
        EXPECT_EQ(d->GetOtherFrequencyFlag(), c.otherFrequency);
    }
}

// The coding type is the low two bits of the first payload byte, so 0xFF gives 3 and 0xFD gives 1.
// The rest is 4-byte frequencies: length 9 is 1 + 2 * 4, while length 7 leaves 2 bytes over after
// the first one.
TEST(FrequencyListDescriptor, KeepsWholeFrequenciesAsReceived) {
    struct {
        Bytes bytes;
        uint8_t codingType;
        std::vector<uint32_t> frequencies;
    } cases[] = {
        {{0x62, 0x09, 0xFF, 0x03, 0xB2, 0x0B, 0x80, 0x04, 0x4A, 0xA2, 0x00}, 3, {62000000, 72000000}},
        // Satellite coding: BCD values stay as they stand.
        {{0x62, 0x05, 0xFD, 0x01, 0x17, 0x57, 0x25}, 1, {0x01175725}},
        // Only coding_type: no frequencies.
        {{0x62, 0x01, 0x02}, 2, {}},
        {{0x62, 0x00}, 0, {}},
        // A partial frequency at the end is dropped.
        {{0x62, 0x07, 0x03, 0x03, 0xB2, 0x0B, 0x80, 0x04, 0x4A}, 3, {62000000}},
        {{0x62, 0x09, 0x03, 0x03, 0xB2, 0x0B, 0x80, 0x04, 0x4A, 0xA2}, 3, {62000000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        const auto* d = loop.First<CFrequencyListDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetCodingType(), c.codingType);
        // The numbers are compared as read. A caller has to look at the coding type to know
        // whether BcdToBinary is needed.
        EXPECT_EQ(d->GetCentreFrequencies(), c.frequencies);
    }
}

// A cell list entry: cell_id, latitude, longitude, the two 12-bit extents, the subcell loop.
Bytes Cell(uint16_t id, uint8_t subcellLoopLength) {
    // Ten bytes in all. The extents share three bytes: AB CD EF is 0xABC and 0xDEF, the middle
    // byte giving one digit to each. The loop length counts bytes, not subcells, and is not
    // derived from the subcells added after it.
    return {uint8_t(id >> 8), uint8_t(id), 0x12, 0x34, 0x56, 0x78, 0xABu, 0xCDu, 0xEFu, subcellLoopLength};
}
// Eight bytes, with the extents packed as in a cell: 12 34 56 is 0x123 and 0x456.
Bytes Subcell(uint8_t extension) { return {extension, 0x11, 0x22, 0x33, 0x44, 0x12, 0x34, 0x56}; }

// lengthAdjust makes the stated length differ from the parts: the tests use a negative one to cut
// the last subcell and a positive one to run past the loop.
Bytes CellList(std::initializer_list<Bytes> parts, int lengthAdjust = 0) { return DescriptorOf(0x6C, parts, lengthAdjust); }

TEST(CellListDescriptor, DecodesCellsAndSubcells) {
    // 16 is two subcells of 8 bytes. The second cell is found only if the first is stepped over by
    // its 10 fixed bytes plus those 16.
    CDescriptorLoop loop(CellList({Cell(0x0101, 16), Subcell(1), Subcell(2), Cell(0x0102, 0)}));
    const auto* d = loop.First<CCellListDescriptor>();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->GetEntries().size(), 2u);
    const CCell* first = d->GetEntries()[0];
    EXPECT_EQ(first->GetCellId(), 0x0101);
    EXPECT_EQ(first->GetCellLatitude(), 0x1234);
    EXPECT_EQ(first->GetCellLongitude(), 0x5678);
    EXPECT_EQ(first->GetCellExtentOfLatitude(), 0xABC);
    EXPECT_EQ(first->GetCellExtentOfLongitude(), 0xDEF);
    EXPECT_EQ(first->GetSubcellInfoLoopLength(), 16);
    ASSERT_EQ(first->GetSubcells().size(), 2u);
    // The second subcell is checked, so a wrong subcell size would show in every field below.
    const CSubcell* sub = first->GetSubcells()[1];
    EXPECT_EQ(sub->GetCellIdExtension(), 2);
    EXPECT_EQ(sub->GetSubcellLatitude(), 0x1122);
    EXPECT_EQ(sub->GetSubcellLongitude(), 0x3344);
    EXPECT_EQ(sub->GetSubcellExtentOfLatitude(), 0x123);
    EXPECT_EQ(sub->GetSubcellExtentOfLongitude(), 0x456);
    EXPECT_EQ(d->GetEntries()[1]->GetCellId(), 0x0102);
    EXPECT_TRUE(d->GetEntries()[1]->GetSubcells().empty());
}

// Cell frequency link entries: cell_id, frequency, the subcell loop.
Bytes CellFrequency(uint16_t id, uint8_t subcellLoopLength) {
    // Seven bytes: cell id, a plain binary frequency of 62000000 and the length of the subcell
    // loop in bytes.
    return {uint8_t(id >> 8), uint8_t(id), 0x03, 0xB2, 0x0B, 0x80, subcellLoopLength};
}
// Five bytes: the id extension and the frequency 72000000, which differs from the cell's so that
// the two can't be mixed up unnoticed.
Bytes SubcellFrequency(uint8_t extension) { return {extension, 0x04, 0x4A, 0xA2, 0x00}; }

Bytes CellFrequencyLink(std::initializer_list<Bytes> parts, int lengthAdjust = 0) { return DescriptorOf(0x6D, parts, lengthAdjust); }

TEST(CellFrequencyLinkDescriptor, DecodesCellsAndSubcells) {
    // Here 10 is two subcells of 5 bytes, and the second cell has none.
    CDescriptorLoop loop(
        CellFrequencyLink({CellFrequency(7, 10), SubcellFrequency(1), SubcellFrequency(2), CellFrequency(8, 0)}));
    const auto* d = loop.First<CCellFrequencyLinkDescriptor>();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->GetEntries().size(), 2u);
    const CCellFrequency* first = d->GetEntries()[0];
    EXPECT_EQ(first->GetCellId(), 7);
    EXPECT_EQ(first->GetFrequency(), 62000000u);
    EXPECT_EQ(first->GetSubcellInfoLoopLength(), 10);
    ASSERT_EQ(first->GetSubcells().size(), 2u);
    EXPECT_EQ(first->GetSubcells()[0]->GetCellIdExtension(), 1);
    EXPECT_EQ(first->GetSubcells()[1]->GetCellIdExtension(), 2);
    EXPECT_EQ(first->GetSubcells()[1]->GetTransposerFrequency(), 72000000u);
    EXPECT_EQ(d->GetEntries()[1]->GetCellId(), 8);
    EXPECT_TRUE(d->GetEntries()[1]->GetSubcells().empty());
}

// The two cell descriptors share a shape: cells whose size is a fixed part plus a subcell
// loop. Whole cells are kept; a cell cut by the end of the descriptor, or whose subcell
// loop runs past it, is dropped; a subcell tail shorter than a subcell is not a subcell.
TEST(CellDescriptors, KeepWholeCellsAndSubcellsOnly) {
    // In "list, subcell tail" the loop of 10 bytes is one subcell and 2 bytes left over; they are
    // skipped with the loop, so cell 2 is still found. In "list, subcell loop past the end" cell 2
    // claims 16 bytes and has 8, so it goes even though its one subcell is whole. With the length
    // shortened by 1, cell 2 claims 8 bytes and 7 are left, and it is dropped too.
    struct {
        const char* what;
        Bytes bytes;
        // One number for each cell kept, so the size of the vector also checks how many cells
        // there are.
        std::vector<size_t> subcellsPerCell;
    } cases[] = {
        {"list, empty", CellList({}), {}},
        {"list, subcell tail", CellList({Cell(1, 10), Subcell(1), {0xAA, 0xBB}, Cell(2, 0)}), {1, 0}},
        {"list, partial fixed part", CellList({Cell(1, 0), {0x00, 0x02, 0x12}}), {0}},
        {"list, subcell loop past the end", CellList({Cell(1, 0), Cell(2, 16), Subcell(1)}), {0}},
        {"list, length short of the last subcell", CellList({Cell(1, 8), Subcell(1), Cell(2, 8), Subcell(2)}, -1), {1}},
        {"link, empty", CellFrequencyLink({}), {}},
        {"link, subcell tail", CellFrequencyLink({CellFrequency(1, 7), SubcellFrequency(1), {0xAA, 0xBB}}), {1}},
        {"link, partial fixed part", CellFrequencyLink({CellFrequency(1, 0), {0x00, 0x02, 0x03}}), {0}},
        {"link, subcell loop past the end",
         CellFrequencyLink({CellFrequency(1, 5), SubcellFrequency(1), CellFrequency(2, 10), SubcellFrequency(2)}),
         {1}},
        {"link, length short of the last subcell",
         CellFrequencyLink({CellFrequency(1, 0), CellFrequency(2, 5), SubcellFrequency(1)}, -2),
         {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CDescriptorLoop loop(c.bytes);
        std::vector<size_t> subcells;
        // The tag, the first byte, decides which of the two types to ask the loop for.
        if (c.bytes[0] == 0x6C) {
            const auto* d = loop.First<CCellListDescriptor>();
            ASSERT_NE(d, nullptr);
            for (const CCell* cell : d->GetEntries()) subcells.push_back(cell->GetSubcells().size());
        } else {
            const auto* d = loop.First<CCellFrequencyLinkDescriptor>();
            ASSERT_NE(d, nullptr);
            for (const CCellFrequency* cell : d->GetEntries()) subcells.push_back(cell->GetSubcells().size());
        }
        EXPECT_EQ(subcells, c.subcellsPerCell);
    }
}

// A descriptor whose length runs past the loop is cut at the loop's end, and the loop still
// finds nothing beyond it.
TEST(CellDescriptors, LengthPastTheLoopIsCutThere) {
    // Two cells of 10 + 8 bytes make 36, and the stated length is 46. Both cells lie whole within
    // the bytes that exist, so the cut costs neither of them.
    Bytes bytes = CellList({Cell(1, 8), Subcell(1), Cell(2, 8), Subcell(2)}, 10);
    CDescriptorLoop loop(bytes);
    // One descriptor, cut but not rejected, and no second one made up from what follows.
    ASSERT_EQ(loop.Descriptors().size(), 1u);
    const auto* d = loop.First<CCellListDescriptor>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetEntries().size(), 2u);
}
}  // namespace

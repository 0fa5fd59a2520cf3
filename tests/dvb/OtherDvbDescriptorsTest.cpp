/*
 * Checks the decoding of several DVB descriptors with tables of raw bytes and expected fields.
 * Each row goes through a CDescriptorLoop, which splits the bytes into typed descriptors; the test
 * then takes the one it wants and compares its getters. Rows are either well formed, shorter than
 * the layout needs, or cut off by the end of the loop before their declared length. The expected
 * values show what survives in each case: fields that do not fit read as zero or empty, and list
 * entries that do not fit are left out while whole ones before them stay.
 */
#include "dvb/OtherDvbDescriptors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/DescriptorTestSupport.h"

namespace {
// The decoded fields of the fixed-layout descriptors, in declaration order.
std::vector<uint32_t> FixedFields(const CDescriptor* d) {
    // Tries the types in turn and flattens the matching one, so that one table can hold
    // descriptors of different types. An unknown type records a failure and gives an empty list,
    // which cannot equal a row either, since each row expects at least one field.
    if (const auto* x = dynamic_cast<const CPdcDescriptor*>(d)) return {x->GetProgrammeIdentificationLabel()};
    if (const auto* x = dynamic_cast<const CShortSmoothingBufferDescriptor*>(d))
        return {x->GetSbSize(), x->GetSbLeakRate()};
    if (const auto* x = dynamic_cast<const CPartialTransportStreamDescriptor*>(d))
        return {x->GetPeakRate(), x->GetMinimumOverallSmoothingRate(), x->GetMaximumOverallSmoothingBuffer()};
    ADD_FAILURE() << "not a fixed-layout descriptor";
    return {};
}

TEST(FixedLayoutDescriptors, DecodeTheirBitFields) {
    struct {
        // Tag, length, then payload. In 0x69 the value is the low 20 bits, so F1 23 45 gives
        // 0x12345. In 0x61 the byte C5 is 11 000101, size 3 and rate 5. In 0x63 the bytes C1 23
        // lose their top two bits and give 0x0123.
        Bytes bytes;
        // In the order FixedFields returns them. Fields fall to 0 one at a time: with 0x63 cut to
        // 4 bytes the first still reads 1, while the second, with one of its three bytes present,
        // reads 0.
        std::vector<uint32_t> fields;
    } cases[] = {
        // PDC: the reserved high half of byte 2 is dropped.
        {{0x69, 0x03, 0xF1, 0x23, 0x45}, {0x12345}},
        {{0x69, 0x03, 0x0F, 0xFF, 0xFF}, {0xFFFFF}},
        {{0x69, 0x02, 0x01, 0x23}, {0}},
        {{0x69, 0x03, 0x01, 0x23}, {0}},
        // Short smoothing buffer: the DVB_reserved bytes after byte 2 are not kept.
        {{0x61, 0x01, 0xC5}, {3, 5}},
        {{0x61, 0x03, 0x7F, 0xAA, 0xBB}, {1, 0x3F}},
        {{0x61, 0x00}, {0, 0}},
        // Partial transport stream: 22, 22 and 14 bits behind two reserved bits each.
        {{0x63, 0x08, 0xC0, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xC1, 0x23}, {1, 0x3FFFFF, 0x0123}},
        {{0x63, 0x08, 0x12, 0x34, 0x56, 0x00, 0x00, 0x00, 0x3F, 0xFF}, {0x123456, 0, 0x3FFF}},
        {{0x63, 0x07, 0xC0, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xC1}, {1, 0x3FFFFF, 0}},
        {{0x63, 0x04, 0xC0, 0x00, 0x01, 0xFF}, {1, 0, 0}},
        {{0x63, 0x08, 0xC0, 0x00}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        ASSERT_EQ(loop.Descriptors().size(), 1u);
        EXPECT_EQ(loop.Descriptors()[0]->GetTag(), c.bytes[0]);
        // The declared length is kept even when fewer bytes follow, as in the 0x69 row that says 3
        // and holds 2.
        EXPECT_EQ(loop.Descriptors()[0]->GetLength(), c.bytes[1]);
        EXPECT_EQ(FixedFields(loop.Descriptors()[0]), c.fields);
    }
}

TEST(StuffingDescriptor, KeepsItsWholeRun) {
    struct {
        Bytes bytes;
        // All or nothing: a run of 4 with 2 bytes present gives an empty result, not the 2 bytes.
        // The values are not checked, so a 0x00 in the run is kept.
        Bytes stuffing;
    } cases[] = {
        {{0x42, 0x03, 0xFF, 0xFF, 0x00}, {0xFF, 0xFF, 0x00}},
        {{0x42, 0x00}, {}},
        // Cut by the loop's end: the run is not all there and is dropped.
        {{0x42, 0x04, 0xFF, 0xFF}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        const auto* d = loop.First<CStuffingDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetStuffingBytes(), c.stuffing);
    }
}

TEST(AnnouncementSupportDescriptor, EntriesCarryTheServiceOnlyForReferenceTypesOneToThree) {
    struct SEntry {
        // The type is the high four bits and the reference the low three; bit 3 is dropped. So
        // 0x18 is type 1 with reference 0, and 0x35 is type 3 with reference 5.
        uint8_t announcementType, referenceType;
        // These and the component tag stay 0 when the reference type carries no service.
        uint16_t onid, tsid, sid;
        uint8_t componentTag;
    };
    struct {
        Bytes bytes;
        // The indicator does not decide how many entries are read: 0xFFFF comes with two and
        // 0x0001 with none. It needs both of its bytes, so a descriptor of length 1 gives 0.
        uint16_t indicator;
        std::vector<SEntry> entries;
    } cases[] = {
        // reference_type 0 takes 1 byte, reference_type 1 takes 8.
        {{0x6E, 0x0B, 0x00, 0x03, 0x18, 0x21, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x04},
         0x0003,
         {{1, 0, 0, 0, 0, 0}, {2, 1, 1, 2, 3, 4}}},
        {{0x6E, 0x0A, 0x80, 0x01, 0x73, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE},
         0x8001,
         {{7, 3, 0x1234, 0x5678, 0x9ABC, 0xDE}}},
        // reference_type 4 to 7 carry nothing more.
        {{0x6E, 0x04, 0xFF, 0xFF, 0x35, 0x07}, 0xFFFF, {{3, 5, 0, 0, 0, 0}, {0, 7, 0, 0, 0, 0}}},
        {{0x6E, 0x02, 0x00, 0x01}, 0x0001, {}},
        {{0x6E, 0x01, 0x00}, 0, {}},
        {{0x6E, 0x00}, 0, {}},
        // A partial last entry is dropped, the whole ones before it kept.
        {{0x6E, 0x07, 0x00, 0x03, 0x10, 0x22, 0x00, 0x01, 0x00}, 0x0003, {{1, 0, 0, 0, 0, 0}}},
        // Cut by the loop's end.
        {{0x6E, 0x0B, 0x00, 0x03, 0x10, 0x21, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03}, 0x0003, {{1, 0, 0, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        const auto* d = loop.First<CAnnouncementSupportDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetAnnouncementSupportIndicator(), c.indicator);
        // Has to stop the test on a mismatch, because the loop below indexes both lists by the
        // expected count.
        ASSERT_EQ(d->GetEntries().size(), c.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const CAnnouncementEntry& e = d->GetEntries()[i];
            EXPECT_EQ(e.GetAnnouncementType(), c.entries[i].announcementType);
            EXPECT_EQ(e.GetReferenceType(), c.entries[i].referenceType);
            EXPECT_EQ(e.GetOriginalNetworkId(), c.entries[i].onid);
            EXPECT_EQ(e.GetTransportStreamId(), c.entries[i].tsid);
            EXPECT_EQ(e.GetServiceId(), c.entries[i].sid);
            EXPECT_EQ(e.GetComponentTag(), c.entries[i].componentTag);
        }
    }
}

TEST(MosaicDescriptor, CellSizeFollowsElementaryCellsAndLinkage) {
    struct SCell {
        // The id is the top six bits of the first two bytes and the presentation info the low
        // three: 14 FB gives 5 and 3. The field length counts the elementary bytes that follow.
        uint8_t id, presentation, fieldLength;
        // One byte each, of which the low six bits count, so C1 42 gives cells 1 and 2.
        Bytes elementary;
        // Selects which of the ids below are present; the others read 0. Linkage 1 is followed by
        // 2 bytes, 2 by 6 and 4 by 8, so a wrong size here would shift the cells after it.
        uint8_t linkage;
        uint16_t bouquet, onid, tsid, sid, eid;
    };
    struct {
        Bytes bytes;
        // All three come from the first payload byte: 0xA5 is 1 010 0 101, so 1, 2 and 5. The
        // counts are the coded numbers as they stand, with nothing added.
        uint8_t entryPoint, horizontal, vertical;
        std::vector<SCell> cells;
    } cases[] = {
        // One cell of two elementary cells and cell_linkage_info 4: 4 + 2 + 8 entry bytes.
        {{0x51, 0x0F, 0xA5, 0x14, 0xFB, 0x02, 0xC1, 0x42, 0x04, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04},
         1,
         2,
         5,
         {{5, 3, 2, {1, 2}, 4, 0, 1, 2, 3, 4}}},
        // Linkage 1 (bouquet), 0 (nothing) and 7 (nothing), then 2 (service).
        {{0x51, 0x1A, 0x33, 0x08, 0x01, 0x00, 0x01, 0x12, 0x34, 0x0C, 0x02, 0x01, 0x07, 0x00, 0xFC, 0x00, 0x00,
          0x07, 0x04, 0x00, 0x00, 0x02, 0x00, 0x0A, 0xAA, 0xAA, 0xBB, 0xBB},
         0,
         3,
         3,
         {{2, 1, 0, {}, 1, 0x1234, 0, 0, 0, 0},
          {3, 2, 1, {7}, 0, 0, 0, 0, 0, 0},
          {0x3F, 0, 0, {}, 7, 0, 0, 0, 0, 0},
          {1, 0, 0, {}, 2, 0, 0x000A, 0xAAAA, 0xBBBB, 0}}},
        {{0x51, 0x01, 0x77}, 0, 7, 7, {}},
        {{0x51, 0x00}, 0, 0, 0, {}},
        // A cell whose linkage fields, elementary cells or header do not all fit is dropped.
        {{0x51, 0x0B, 0x11, 0x08, 0x01, 0x00, 0x01, 0x12, 0x34, 0x04, 0x00, 0x00, 0x03}, 0, 1, 1, {{2, 1, 0, {}, 1, 0x1234, 0, 0, 0, 0}}},
        {{0x51, 0x06, 0x11, 0x04, 0x00, 0x05, 0x01, 0x02}, 0, 1, 1, {}},
        {{0x51, 0x03, 0x11, 0x04, 0x00}, 0, 1, 1, {}},
        // Cut by the loop's end.
        {{0x51, 0x0F, 0xA5, 0x14, 0xFB, 0x02, 0xC1, 0x42, 0x04, 0x00, 0x01, 0x00, 0x02}, 1, 2, 5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        const auto* d = loop.First<CMosaicDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetMosaicEntryPoint(), c.entryPoint);
        EXPECT_EQ(d->GetNumberOfHorizontalElementaryCells(), c.horizontal);
        EXPECT_EQ(d->GetNumberOfVerticalElementaryCells(), c.vertical);
        ASSERT_EQ(d->GetLogicalCells().size(), c.cells.size());
        for (size_t i = 0; i < c.cells.size(); ++i) {
            SCOPED_TRACE(i);
            const CLogicalCell& cell = *d->GetLogicalCells()[i];
            EXPECT_EQ(cell.GetLogicalCellId(), c.cells[i].id);
            EXPECT_EQ(cell.GetLogicalCellPresentationInfo(), c.cells[i].presentation);
            EXPECT_EQ(cell.GetElementaryCellFieldLength(), c.cells[i].fieldLength);
            EXPECT_EQ(cell.GetElementaryCellIds(), c.cells[i].elementary);
            EXPECT_EQ(cell.GetCellLinkageInfo(), c.cells[i].linkage);
            EXPECT_EQ(cell.GetBouquetId(), c.cells[i].bouquet);
            EXPECT_EQ(cell.GetOriginalNetworkId(), c.cells[i].onid);
            EXPECT_EQ(cell.GetTransportStreamId(), c.cells[i].tsid);
            EXPECT_EQ(cell.GetServiceId(), c.cells[i].sid);
            EXPECT_EQ(cell.GetEventId(), c.cells[i].eid);
        }
    }
}

TEST(TelephoneDescriptor, ReadsTheFiveStringsOneAfterTheOther) {
    // foreign_availability 1, connection_type 0x0A; lengths 2, 0, 1, 3 and 7.
    const Bytes head = {0x57, 0x10, 0xEA, 0xC1, 0xB7};
    // Cut by the coded lengths into 44, nothing, 1, 234 and 5678901. These 13 digits and the 3
    // bytes before them make up the 0x10 in the head.
    const std::string digits = "4412345678901";
    Bytes full = head;
    full.insert(full.end(), digits.begin(), digits.end());

    struct {
        Bytes bytes;
        std::string country, international, op, national, core;
    } cases[] = {
        {full, "44", "", "1", "234", "5678901"},
        // The core number runs past the loop: it alone is dropped.
        {Bytes(full.begin(), full.end() - 1), "44", "", "1", "234", ""},
        // The national code runs past: it and the core number after it are empty.
        {Bytes(full.begin(), full.begin() + 10), "44", "", "1", "", ""},
        {head, "", "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        const auto* d = loop.First<CTelephoneDescriptor>();
        ASSERT_NE(d, nullptr);
        // The same in each row, since the cuts take away digits but never the three bytes that
        // hold these fields. 0xEA is 11 1 01010, 0xC1 is 1 10 000 01 and 0xB7 is 1 011 0111.
        EXPECT_EQ(d->GetForeignAvailability(), 1);
        EXPECT_EQ(d->GetConnectionType(), 0x0A);
        EXPECT_EQ(d->GetCountryPrefixLength(), 2);
        EXPECT_EQ(d->GetInternationalAreaCodeLength(), 0);
        EXPECT_EQ(d->GetOperatorCodeLength(), 1);
        EXPECT_EQ(d->GetNationalAreaCodeLength(), 3);
        EXPECT_EQ(d->GetCoreNumberLength(), 7);
        EXPECT_EQ(d->GetCountryPrefix(), c.country);
        EXPECT_EQ(d->GetInternationalAreaCode(), c.international);
        EXPECT_EQ(d->GetOperatorCode(), c.op);
        EXPECT_EQ(d->GetNationalAreaCode(), c.national);
        EXPECT_EQ(d->GetCoreNumber(), c.core);
    }

    // Every length at its widest, and a descriptor too short for its length bytes.
    CDescriptorLoop widest({0x57, 0x03, 0x1F, 0x7F, 0x7F});
    const auto* w = widest.First<CTelephoneDescriptor>();
    ASSERT_NE(w, nullptr);
    // 0x1F clears the availability bit and fills the five bits of the connection type. The two
    // 0x7F bytes fill the 2, 3, 2, 3 and 4 bit lengths.
    EXPECT_EQ(w->GetForeignAvailability(), 0);
    EXPECT_EQ(w->GetConnectionType(), 0x1F);
    EXPECT_EQ(w->GetCountryPrefixLength(), 3);
    EXPECT_EQ(w->GetInternationalAreaCodeLength(), 7);
    EXPECT_EQ(w->GetOperatorCodeLength(), 3);
    EXPECT_EQ(w->GetNationalAreaCodeLength(), 7);
    EXPECT_EQ(w->GetCoreNumberLength(), 15);
    // A length of 3 with no bytes behind it gives an empty string.
    EXPECT_EQ(w->GetCountryPrefix(), "");
    CDescriptorLoop empty({0x57, 0x00});
    const auto* e = empty.First<CTelephoneDescriptor>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetConnectionType(), 0);
    EXPECT_EQ(e->GetCoreNumberLength(), 0);
}
}  // namespace

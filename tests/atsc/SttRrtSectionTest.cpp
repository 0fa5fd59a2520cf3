/*
 * Builds ATSC system time (0xCD) and rating region (0xCA) sections with CSectionBuilder, decodes
 * them and checks fields, nested texts and descriptors. The time tests also cover the step from
 * GPS seconds to Unix seconds. For the rating tests, small helpers nest like the data: a text
 * behind its length byte, a value of two such texts, a dimension of name, flag byte and values,
 * and the section around them. Counts and flag bytes are passed apart from the data they describe,
 * so a test can make them disagree and see where reading stops before the CRC_32.
 */
#include <gtest/gtest.h>

#include <vector>

#include "atsc/RrtSection.h"
#include "atsc/SttSection.h"
#include "sections/SectionBuilder.h"
#include "tests/atsc/AtscTestBytes.h"

TEST(SttSection, WorkedExample) {
    // 0x385A3B40 is the system time 945437504 and 0x0E the offset 14. 0xC5 is 1 10 00101: status
    // 1, two reserved bits, day 5. The last byte is the hour.
    std::vector<uint8_t> bytes = CSectionBuilder::Long(0xCD, 0x0000).U8(0).Bytes({0x38, 0x5A, 0x3B, 0x40, 0x0E, 0xC5, 0x02}).Build();
    CSttSection stt(bytes.data());
    // 5 header bytes after the length field, 1 for the protocol version, 7 for the fields above
    // and 4 for the CRC_32.
    EXPECT_EQ(stt.GetSectionLength(), 17);
    EXPECT_EQ(stt.GetProtocolVersion(), 0);
    EXPECT_EQ(stt.GetSystemTime(), 945437504u);
    EXPECT_EQ(stt.GetGpsUtcOffset(), 14);
    ASSERT_NE(stt.GetDaylightSaving(), nullptr);
    EXPECT_EQ(stt.GetDaylightSaving()->GetDsStatus(), 1);
    EXPECT_EQ(stt.GetDaylightSaving()->GetDsDayOfMonth(), 5);
    EXPECT_EQ(stt.GetDaylightSaving()->GetDsHour(), 2);
    EXPECT_TRUE(stt.GetDescriptors().empty());
}

// GPS seconds count from 1980-01-06 00:00:00 UTC; UTC lags GPS time by GPS_UTC_offset.
TEST(SttSection, UtcOfGpsSeconds) {
    // 315964800 is the Unix time of the GPS epoch: 3657 days of 86400 seconds after 1970-01-01.
    EXPECT_EQ(GpsToUtcSeconds(0, 0), 315964800);
    EXPECT_EQ(GpsToUtcSeconds(0xFFFFFFFF, 0), 315964800LL + 0xFFFFFFFFLL);  // past a 32-bit time_t
    EXPECT_EQ(GpsToUtcSeconds(1000000018, 18), 315964800LL + 1000000000);
    // The offset comes from the section itself here, so GetUtcSeconds() must subtract the 14 that
    // stands in its own bytes.
    std::vector<uint8_t> bytes = CSectionBuilder::Long(0xCD, 0x0000).U8(0).Bytes({0x38, 0x5A, 0x3B, 0x40, 0x0E, 0xC5, 0x02}).Build();
    EXPECT_EQ(CSttSection(bytes.data()).GetUtcSeconds(), 315964800LL + 945437504 - 14);
}

TEST(SttSection, FieldsAndDescriptorLoop) {
    // Reserved bits only, a system_time above 2^31, one stuffing descriptor.
    std::vector<uint8_t> bytes = CSectionBuilder::Long(0xCD, 0x0000).U8(0).U32(0x80000001u).U8(18).Bytes({0x60, 0xFF})
                                     .Descriptor(0x80, {}).Build();
    // 0x60 has just the two reserved bits set, so status and day must both read 0. The hour byte
    // 0xFF comes back as 255, with no range check.
    CSttSection stt(bytes.data());
    // The 17 bytes of a section without descriptors, plus 2 for the empty stuffing descriptor.
    EXPECT_EQ(stt.GetSectionLength(), 19);
    EXPECT_EQ(stt.GetSystemTime(), 2147483649u);
    EXPECT_EQ(stt.GetDaylightSaving()->GetDsStatus(), 0);
    EXPECT_EQ(stt.GetDaylightSaving()->GetDsDayOfMonth(), 0);
    EXPECT_EQ(stt.GetDaylightSaving()->GetDsHour(), 255);
    ASSERT_EQ(stt.GetDescriptors().size(), 1u);
    EXPECT_EQ(stt.GetDescriptors()[0]->GetTag(), 0x80);
    // A descriptor whose length runs past the CRC_32 is cut there, and the CRC_32 stays
    // out of it.
    std::vector<uint8_t> cut = CSectionBuilder::Long(0xCD, 0x0000).U8(0).U32(1).U8(18).Bytes({0x80, 0x00})
                                   .Bytes({0x80, 0x10, 0x01}).Build();
    CSttSection cutStt(cut.data());
    ASSERT_EQ(cutStt.GetDescriptors().size(), 1u);
    // The length is the one the descriptor states, 16, although a single payload byte stands
    // before the CRC_32.
    EXPECT_EQ(cutStt.GetDescriptors()[0]->GetLength(), 0x10);
    // The CRC_32 is the last four bytes, high byte first. The casts keep the shift by 24 unsigned;
    // a plain uint8_t would be promoted to int and could reach the sign bit.
    EXPECT_EQ(cutStt.GetCrc32(), (uint32_t(cut[cut.size() - 4]) << 24) | (uint32_t(cut[cut.size() - 3]) << 16) |
                                     (uint32_t(cut[cut.size() - 2]) << 8) | cut[cut.size() - 1]);
}

namespace {
// Puts the one-byte length in front of a text. An empty text becomes the single byte 0, which the
// decoder reports as a null name; the length byte has room for 255 at most.
std::vector<uint8_t> Named(const std::vector<uint8_t>& text) {
    std::vector<uint8_t> out;
    out.reserve(1 + text.size());
    out.push_back(static_cast<uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// A value: abbreviated name then full name, each behind its length byte.
std::vector<uint8_t> ValueBytes(const std::vector<uint8_t>& abbrev, const std::vector<uint8_t>& full) {
    // Two empty names give the two bytes 00 00, the shortest value there is.
    std::vector<uint8_t> out = Named(abbrev);
    std::vector<uint8_t> f = Named(full);
    out.insert(out.end(), f.begin(), f.end());
    return out;
}

// The low four bits of flags state the number of values and bit 4 is the graduated scale. Nothing
// ties that number to the values passed, which the cut cases below rely on.
std::vector<uint8_t> DimensionBytes(const std::vector<uint8_t>& name, uint8_t flags, const std::vector<std::vector<uint8_t>>& values) {
    std::vector<uint8_t> out = Named(name);
    out.push_back(flags);
    for (const auto& v : values) out.insert(out.end(), v.begin(), v.end());
    return out;
}

std::vector<uint8_t> RrtBytes(const std::vector<uint8_t>& regionName, uint8_t count,
                              const std::vector<std::vector<uint8_t>>& dimensions, const std::vector<uint8_t>& tail) {
    // The rating region is the low byte of the table id extension, so 0xFF01 is region 1. The tail
    // holds the descriptors_length field and the descriptors; with an empty tail the CRC_32
    // follows the last dimension directly.
    CSectionBuilder b = CSectionBuilder::Long(0xCA, 0xFF01);
    b.U8(0).Bytes(Named(regionName)).U8(count);
    for (const auto& d : dimensions) b.Bytes(d);
    b.Bytes(tail);
    return b.Build();
}
}  // namespace

TEST(RrtSection, DimensionsValuesAndFlags) {
    // 0x13 is 000 1 0011: graduated scale 1 and three values.
    const std::vector<uint8_t> age = DimensionBytes(EnglishText("Entire Audience"), 0x13,
                                                    {ValueBytes({}, {}), ValueBytes(EnglishText("TV-G"), EnglishText("General")),
                                                     ValueBytes({}, EnglishText("Full only"))});
    // 0xE0 sets the three reserved bits alone, so scale and value count must read 0.
    const std::vector<uint8_t> plain = DimensionBytes({}, 0xE0, {});
    std::vector<uint8_t> bytes = RrtBytes(EnglishText("U.S."), 2, {age, plain}, {0xFC, 0x02, 0x80, 0x00});
    CRrtSection rrt(bytes.data());
    EXPECT_EQ(rrt.GetRatingRegion(), 1);
    EXPECT_EQ(rrt.GetTableIdExtension(), 0xFF01);
    EXPECT_EQ(TextOf(rrt.GetRatingRegionNameText()), "U.S.");
    EXPECT_EQ(rrt.GetDimensionsDefined(), 2);
    ASSERT_EQ(rrt.GetDimensions().size(), 2u);

    const CRrtDimension* d = rrt.GetDimensions()[0];
    EXPECT_EQ(TextOf(d->GetDimensionNameText()), "Entire Audience");
    EXPECT_EQ(d->GetGraduatedScale(), 1);
    EXPECT_EQ(d->GetValuesDefined(), 3);
    // The length spans the name with its length byte, the flag byte and all three values; the next
    // dimension is found by it.
    EXPECT_EQ(d->GetLength(), age.size());
    ASSERT_EQ(d->GetValues().size(), 3u);
    // Both lengths 0: two null names in 2 bytes, and the next value right after.
    const CRrtValue* empty = d->GetValues()[0];
    EXPECT_EQ(empty->GetAbbrevRatingValueText(), nullptr);
    EXPECT_EQ(empty->GetRatingValueText(), nullptr);
    EXPECT_EQ(empty->GetLength(), 2);
    EXPECT_EQ(TextOf(d->GetValues()[1]->GetAbbrevRatingValueText()), "TV-G");
    EXPECT_EQ(TextOf(d->GetValues()[1]->GetRatingValueText()), "General");
    EXPECT_EQ(d->GetValues()[2]->GetAbbrevRatingValueText(), nullptr);
    EXPECT_EQ(TextOf(d->GetValues()[2]->GetRatingValueText()), "Full only");

    // No name: the flag byte is byte 1; reserved bits dropped; no values, 2 bytes.
    const CRrtDimension* p = rrt.GetDimensions()[1];
    EXPECT_EQ(p->GetDimensionNameLength(), 0);
    EXPECT_EQ(p->GetDimensionNameText(), nullptr);
    EXPECT_EQ(p->GetGraduatedScale(), 0);
    EXPECT_EQ(p->GetValuesDefined(), 0);
    EXPECT_EQ(p->GetLength(), 2);
    // Only the low 2 bits of the first descriptors_length byte count.
    EXPECT_EQ(rrt.GetDescriptorsLength(), 2);
    ASSERT_EQ(rrt.GetDescriptors().size(), 1u);
    EXPECT_EQ(rrt.GetDescriptors()[0]->GetTag(), 0x80);
}

TEST(RrtSection, NoNameNoDimensions) {
    // With no name and no dimensions the descriptors_length field stands right behind two zero
    // bytes. A wrong step over either one would misread the length and the tag 0xAA.
    std::vector<uint8_t> bytes = RrtBytes({}, 0, {}, {0xFC, 0x02, 0xAA, 0x00});
    CRrtSection rrt(bytes.data());
    EXPECT_EQ(rrt.GetRatingRegionNameText(), nullptr);
    EXPECT_TRUE(rrt.GetDimensions().empty());
    EXPECT_EQ(rrt.GetDescriptorsLength(), 2);
    ASSERT_EQ(rrt.GetDescriptors().size(), 1u);
    EXPECT_EQ(rrt.GetDescriptors()[0]->GetTag(), 0xAA);
}

TEST(RrtSection, DimensionsAreReadOnlyWhileTheyFitBeforeTheCrc) {
    const std::vector<uint8_t> whole = DimensionBytes(EnglishText("D"), 0x02, {ValueBytes({}, {}), ValueBytes(EnglishText("x"), {})});
    std::vector<uint8_t> valueCut = DimensionBytes(EnglishText("E"), 0x03, {ValueBytes(EnglishText("y"), EnglishText("z"))});
    // The flag byte promises three values, but there is one, and its full name has lost its last 3
    // bytes.
    valueCut.resize(valueCut.size() - 3);
    std::vector<uint8_t> nameCut = Named(EnglishText("Name"));
    // The length byte still claims the whole name, of which 5 bytes are left.
    nameCut.resize(6);
    struct SCase {
        const char* name;
        uint8_t count;
        std::vector<std::vector<uint8_t>> dimensions;
    };
    const SCase cases[] = {
        {"count above the dimensions", 4, {whole}},
        {"values past the CRC", 2, {whole, valueCut}},
        {"name past the CRC", 2, {whole, nameCut}},
        {"flag byte missing", 2, {whole, {0x00}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = RrtBytes(EnglishText("R"), c.count, c.dimensions, {});
        CRrtSection rrt(bytes.data());
        // A dimension that does not fit is dropped whole, with the values or name bytes it did
        // have, and "D" before it stays.
        ASSERT_EQ(rrt.GetDimensions().size(), 1u);
        EXPECT_EQ(TextOf(rrt.GetDimensions()[0]->GetDimensionNameText()), "D");
        EXPECT_EQ(rrt.GetDimensions()[0]->GetValues().size(), 2u);
        // No descriptors_length field was reached, so the CRC_32 bytes must not be taken for one.
        EXPECT_TRUE(rrt.GetDescriptors().empty());
        EXPECT_EQ(rrt.GetDescriptorsLength(), 0);
    }
    // A region name running past the CRC_32 ends the section there.
    std::vector<uint8_t> region = CSectionBuilder::Long(0xCA, 0x0001).U8(0).U8(40).Bytes(EnglishText("Region")).Build();
    // The length claims 40 bytes, more than there are before the CRC_32. The text structure inside
    // is itself whole, so "Region" still decodes, but nothing is left for dimensions.
    CRrtSection rrt(region.data());
    ASSERT_NE(rrt.GetRatingRegionNameText(), nullptr);
    EXPECT_EQ(rrt.GetRatingRegionNameText()->GetText(), "Region");
    EXPECT_TRUE(rrt.GetDimensions().empty());
}

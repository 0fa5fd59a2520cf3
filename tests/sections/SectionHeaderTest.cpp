/*
 * Checks the section header classes against bytes worked out by hand, and checks that
 * CSectionBuilder writes sections which those classes and the CRC functions read back. The header
 * tests build a byte vector, by hand or with the builder, construct a section on its data and
 * compare the getters. The builder tests look mostly at the bytes themselves: computed lengths,
 * the CRC_32, fields forced to false values, and the exceptions for sizes or call orders the
 * builder cannot write. BeginLength and EndLength have to pair up before Build. The tests share no
 * state.
 */
#include "sections/Section.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "sections/Crc32.h"
#include "sections/SectionBuilder.h"

namespace {
// Exposes the table bytes that the header classes hand to their table classes.
class CTestCrcSection : public CCrcSection {
public:
    using CCrcSection::CCrcSection;
    // What comes back is the part between the long header and the CRC_32: from offset 8 up to four
    // bytes before the end of the section.
    std::vector<uint8_t> BodyBytes(const uint8_t* p) const { return Body(p).Rest(); }
};

class CTestShortCrcSection : public CShortCrcSection {
public:
    using CShortCrcSection::CShortCrcSection;
    // A short section has no further header fields after section_length, so its table bytes start
    // at offset 3 and again stop before the CRC_32.
    std::vector<uint8_t> BodyBytes(const uint8_t* p) const { return Body(p).Rest(); }
};
}  // namespace

TEST(SectionHeader, DecodesTheLongHeader) {
    // section_length 13: bytes 0 to 15, CRC_32 at offset 12.
    const std::vector<uint8_t> bytes = {0x00, 0xB0, 0x0D, 0x12, 0x34, 0xC3, 0x00, 0x00,
                                        0x00, 0x01, 0xE1, 0x00, 0xA1, 0xB2, 0xC3, 0xD4};
    // Bytes 1 and 2 are 0xB00D: the top bit is the syntax indicator and the low 12 bits give the
    // length 13. Byte 5 is 0xC3, binary 11 00001 1: two reserved bits, version 1,
    // current_next_indicator 1.
    CCrcSection s(bytes.data());
    EXPECT_EQ(s.GetTableId(), 0x00);
    EXPECT_EQ(s.GetSectionSyntaxIndicator(), 1);
    EXPECT_EQ(s.GetSectionLength(), 13);
    EXPECT_EQ(s.GetTableIdExtension(), 0x1234);
    EXPECT_EQ(s.GetVersionNumber(), 1);
    EXPECT_EQ(s.GetCurrentNextIndicator(), 1);
    EXPECT_EQ(s.GetSectionNumber(), 0);
    EXPECT_EQ(s.GetLastSectionNumber(), 0);
    EXPECT_EQ(s.GetCrc32(), 0xA1B2C3D4u);
    // section_length counts the bytes after itself, so the extent is 3 + 13 = 16.
    EXPECT_EQ(CSection::ExtentOf(bytes.data()), 16u);
}

TEST(SectionHeader, FieldsDoNotBleedIntoEachOther) {
    struct SCase {
        uint8_t byte1, byte5, byte6, byte7;
        unsigned syntax, length, version, currentNext;
    };
    // Bits next to a field are set where the field is clear, and the reverse, so that a wrong mask
    // or shift shows. Byte 5 of 0x3E is 00 11111 0, giving version 31 and indicator 0. Byte 1 of
    // 0x7F clears the syntax bit but puts 0xF above the 0x0D of byte 2, so the length is 0xF0D.
    const SCase cases[] = {
        {0xB0, 0xFF, 0x00, 0x00, 1, 0x00D, 31, 1},
        {0xB0, 0xC0, 0x00, 0x00, 1, 0x00D, 0, 0},
        {0xB0, 0x3E, 0xFF, 0xFE, 1, 0x00D, 31, 0},  // reserved bits clear
        {0xB0, 0x01, 0x7F, 0x80, 1, 0x00D, 0, 1},
        {0x7F, 0xC5, 0x01, 0x02, 0, 0xF0D, 2, 1},  // private and reserved bits set, 12-bit length
        {0x40, 0xC2, 0x12, 0x34, 0, 0x00D, 1, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "byte1 0x" << std::hex << int(c.byte1) << " byte5 0x" << int(c.byte5));
        // Sized for the longest case in the table; the resize below cuts the vector to 3 + length,
        // so it ends where the section ends.
        std::vector<uint8_t> bytes(3 + 0xF0D, 0x00);
        bytes[0] = 0xC8;
        bytes[1] = c.byte1;
        bytes[2] = 0x0D;
        bytes[3] = 0xFF;
        bytes[4] = 0xFF;
        bytes[5] = c.byte5;
        bytes[6] = c.byte6;
        bytes[7] = c.byte7;
        bytes.resize(3 + c.length);
        CLongSection s(bytes.data());
        EXPECT_EQ(s.GetTableId(), 0xC8);
        EXPECT_EQ(s.GetSectionSyntaxIndicator(), c.syntax);
        EXPECT_EQ(s.GetSectionLength(), c.length);
        EXPECT_EQ(s.GetTableIdExtension(), 0xFFFF);
        EXPECT_EQ(s.GetVersionNumber(), c.version);
        EXPECT_EQ(s.GetCurrentNextIndicator(), c.currentNext);
        EXPECT_EQ(s.GetSectionNumber(), c.byte6);
        EXPECT_EQ(s.GetLastSectionNumber(), c.byte7);
    }
}

TEST(SectionHeader, CrcStandsAtTheEndOfTheLargestPsiSection) {
    // section_length 0x3FD: 5 header bytes after the length, 0x3F4 table bytes, CRC_32.
    std::vector<uint8_t> body(0x3F4);
    // The factor 7 is odd, so the pattern repeats only after 256 bytes and a body read from a
    // slightly shifted offset compares unequal.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 7);
    // A forced CRC makes the last four bytes recognisable. They stand at 0x400 - 4 = 0x3FC, which
    // is checked in the raw bytes below as well.
    std::vector<uint8_t> bytes = CSectionBuilder::Long(0x02, 0x0001).Bytes(body).ForceCrc(0x8BADF00Du).Build();
    ASSERT_EQ(bytes.size(), 0x400u);

    CTestCrcSection s(bytes.data());
    EXPECT_EQ(s.GetSectionLength(), 0x3FD);
    EXPECT_EQ(s.GetCrc32(), 0x8BADF00Du);
    EXPECT_EQ(bytes[0x3FC], 0x8B);
    EXPECT_EQ(s.BodyBytes(bytes.data()), body);
}

TEST(SectionHeader, CrcIsReadFromTheSectionNotFromTheBuffer) {
    std::vector<uint8_t> bytes = CSectionBuilder::Long(0x00, 1).U16(1).Pid(0x100).Build();
    const uint32_t crc = ComputeCrc32(bytes.data(), bytes.size() - 4);
    bytes.insert(bytes.end(), {0x47, 0x11, 0x22, 0x33, 0x44});  // the next packet's bytes
    CTestCrcSection s(bytes.data());
    // section_length places the CRC_32 at offset 12 of this 16-byte section. Counting back from
    // the end of the 21-byte vector would give 0x11223344 instead.
    EXPECT_EQ(s.GetCrc32(), crc);
    // Pid sets the three bits above the 13-bit value, so 0x100 is written as 0xE1 0x00.
    EXPECT_EQ(s.BodyBytes(bytes.data()), (std::vector<uint8_t>{0x00, 0x01, 0xE1, 0x00}));
}

TEST(SectionHeader, ShortSectionWithCrc) {
    // A TOT: UTC_time, then a descriptor loop, then CRC_32.
    std::vector<uint8_t> bytes = CSectionBuilder::Short(0x73, true)
                                     .Bytes({0xE0, 0x8B, 0x12, 0x34, 0x56})
                                     .BeginLength()
                                     .EndLength()
                                     .Build();
    // The length 11 is made of 5 time bytes, 2 bytes for the empty loop's length field and 4 for
    // the CRC_32. BeginLength without arguments writes a 12-bit length under four set bits, hence
    // 0xF0 0x00 in the body.
    CTestShortCrcSection s(bytes.data());
    EXPECT_EQ(s.GetTableId(), 0x73);
    EXPECT_EQ(s.GetSectionSyntaxIndicator(), 0);
    EXPECT_EQ(s.GetSectionLength(), 11);
    EXPECT_EQ(s.GetCrc32(), ComputeCrc32(bytes.data(), bytes.size() - 4));
    EXPECT_EQ(s.BodyBytes(bytes.data()), (std::vector<uint8_t>{0xE0, 0x8B, 0x12, 0x34, 0x56, 0xF0, 0x00}));
}

// Headers shorter than their class needs read only their own extent (the vectors are
// exactly as long as the extent, so any read beyond shows under the address sanitizer).
TEST(SectionHeader, TinySectionsStayInsideTheirExtent) {
    // Nine is the first length that holds the 5 remaining header bytes and a CRC_32, so 8 is the
    // last one too small for the long form.
    for (uint8_t length = 0; length < 9; ++length) {
        SCOPED_TRACE(testing::Message() << "section_length " << int(length));
        std::vector<uint8_t> bytes(3u + length, 0xEE);
        bytes[0] = 0x42;
        bytes[1] = 0xB0;
        bytes[2] = length;

        CTestCrcSection s(bytes.data());
        EXPECT_EQ(s.GetSectionLength(), length);
        // A field whose bytes lie beyond the extent reads as 0. The extension takes offsets 3 and
        // 4 and so needs length 2, the version at offset 5 needs 3, and the last section number at
        // offset 7 needs 5.
        EXPECT_EQ(s.GetTableIdExtension(), length >= 2 ? 0xEEEE : 0);
        // The filler 0xEE shifted right by one is 0x77, and its low five bits are 0x17.
        EXPECT_EQ(s.GetVersionNumber(), length >= 3 ? 0x17 : 0);
        EXPECT_EQ(s.GetLastSectionNumber(), length >= 5 ? 0xEE : 0);
        // CRC_32 from offset section_length - 1; an extent of 3 bytes holds none.
        if (length == 0 || length >= 4) {
            // With lengths 1 to 3 the CRC_32 would begin at offset 0 to 2, on header bytes instead
            // of the filler, so no value is compared for them.
            EXPECT_EQ(s.GetCrc32(), length ? 0xEEEEEEEEu : 0u);
        }
        // Header and CRC_32 leave nothing over below length 9, and the body has to come out empty
        // instead of with a negative size.
        EXPECT_TRUE(s.BodyBytes(bytes.data()).empty());

        CTestShortCrcSection t(bytes.data());
        if (length == 0 || length >= 4) {
            EXPECT_EQ(t.GetCrc32(), length ? 0xEEEEEEEEu : 0u);
        }
        // The short form gives up only the CRC_32: length 8 leaves 4 table bytes, length 4 leaves
        // none.
        EXPECT_EQ(t.BodyBytes(bytes.data()).size(), length > 4 ? length - 4u : 0u);
    }
}

TEST(SectionBuilder, LongSectionRoundTrip) {
    std::vector<uint8_t> bytes = CSectionBuilder::Long(0x42, 0xBEEF, 21, 2, 7, false)
                                     .U16(0x0085)
                                     .U8(0xFF)
                                     .U16(0x0101)
                                     .BeginLength(12, 0x8)
                                     .Descriptor(0x48, {0x01, 0x00, 0x03, 'O', 'n', 'e'})
                                     .EndLength()
                                     .Build();
    // 8 header bytes, 5 plain bytes, a 2-byte loop length, a descriptor of 2 + 6 bytes and the
    // CRC_32 make 27, so section_length is 24.
    ASSERT_EQ(bytes.size(), 8u + 5 + 2 + 8 + 4);
    EXPECT_EQ(bytes[1], 0xB0);
    EXPECT_EQ(bytes[2], bytes.size() - 3);
    EXPECT_EQ(bytes[5], 0xC0 | (21 << 1));
    EXPECT_EQ(bytes[13], 0x80);  // high bits, then length 8
    EXPECT_EQ(bytes[14], 0x08);
    EXPECT_TRUE(CheckSectionCrc(bytes.data(), bytes.size()));

    CCrcSection s(bytes.data());
    EXPECT_EQ(s.GetTableId(), 0x42);
    EXPECT_EQ(s.GetTableIdExtension(), 0xBEEF);
    EXPECT_EQ(s.GetVersionNumber(), 21);
    EXPECT_EQ(s.GetCurrentNextIndicator(), 0);
    EXPECT_EQ(s.GetSectionNumber(), 2);
    EXPECT_EQ(s.GetLastSectionNumber(), 7);
    EXPECT_EQ(CSection::ExtentOf(bytes.data()), bytes.size());
}

TEST(SectionBuilder, ShortSectionsWithAndWithoutCrc) {
    // Without a CRC_32 the length covers just the five table bytes; with one, as in the next
    // section, it also counts four more: 1 + 4 = 5.
    std::vector<uint8_t> tdt = CSectionBuilder::Short(0x70).Bytes({0xE0, 0x8B, 0x12, 0x34, 0x56}).Build();
    EXPECT_EQ(tdt, (std::vector<uint8_t>{0x70, 0x70, 0x05, 0xE0, 0x8B, 0x12, 0x34, 0x56}));

    std::vector<uint8_t> tot = CSectionBuilder::Short(0x73, true).U8(1).Build();
    EXPECT_EQ(tot.size(), 8u);
    EXPECT_EQ(tot[2], 5);
    EXPECT_TRUE(CheckSectionCrc(tot.data(), tot.size()));

    // The arguments set the top two bits of byte 1. The two reserved bits below stay set, which
    // gives 1011 0000.
    std::vector<uint8_t> marked = CSectionBuilder::Short(0x80).SyntaxBits(true, false).Build();
    EXPECT_EQ(marked[1], 0xB0);
}

TEST(SectionBuilder, LengthFieldsOfEveryWidthAndNesting) {
    // An outer length counts the inner length fields too: 1 + 3 for the 8-bit loop and 2 + 1 for
    // the 12-bit one make 7. The section length adds the 16-bit field itself and comes to 9.
    std::vector<uint8_t> bytes = CSectionBuilder::Short(0x80)
                                     .BeginLength(16)
                                     .BeginLength(8)
                                     .Text("abc")
                                     .EndLength()
                                     .BeginLength(12, 0x3)
                                     .U8(9)
                                     .EndLength()
                                     .EndLength()
                                     .Build();
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x80, 0x70, 0x09, 0x00, 0x07, 0x03, 'a', 'b', 'c', 0x30, 0x01, 0x09}));
}

TEST(SectionBuilder, DamagedSectionsOnRequest) {
    // A section_length that lies; the CRC is still right over the bytes as written.
    std::vector<uint8_t> lying = CSectionBuilder::Long(0x02, 1).U16(0xE100).ForceSectionLength(0x3FF).Build();
    EXPECT_EQ(lying.size(), 14u);
    EXPECT_EQ(lying[1], 0xB3);
    EXPECT_EQ(lying[2], 0xFF);
    EXPECT_TRUE(CheckSectionCrc(lying.data(), lying.size()));

    std::vector<uint8_t> badCrc = CSectionBuilder::Long(0x02, 1).U16(0xE100).ForceCrc(0x12345678u).Build();
    EXPECT_EQ(badCrc[2], 11);
    EXPECT_EQ(std::vector<uint8_t>(badCrc.end() - 4, badCrc.end()), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
    EXPECT_FALSE(CheckSectionCrc(badCrc.data(), badCrc.size()));
}

TEST(SectionBuilder, RefusesWhatItCannotWrite) {
    // One byte more than an 8-bit length can express. The 0x1000 bytes used further down do the
    // same to a 12-bit length.
    const std::vector<uint8_t> big(0x100);
    EXPECT_THROW(CSectionBuilder::Short(0x80).Descriptor(0x40, big), std::length_error);
    EXPECT_THROW(CSectionBuilder::Short(0x80).BeginLength(8).Bytes(big).EndLength(), std::length_error);
    EXPECT_THROW(CSectionBuilder::Short(0x80).BeginLength(12).Bytes(std::vector<uint8_t>(0x1000)).EndLength(),
                 std::length_error);
    EXPECT_THROW(CSectionBuilder::Short(0x80).Bytes(std::vector<uint8_t>(0x1000)).Build(), std::length_error);
    // The widths written elsewhere in these tests are 8, 12 and 16 bits; 10 is refused as an
    // argument. The two lines after it break the pairing, once with a length left open at Build
    // and once with an EndLength that has nothing to close.
    EXPECT_THROW(CSectionBuilder::Short(0x80).BeginLength(10), std::invalid_argument);
    EXPECT_THROW(CSectionBuilder::Short(0x80).BeginLength().Build(), std::logic_error);
    EXPECT_THROW(CSectionBuilder::Short(0x80).EndLength(), std::logic_error);

    // The largest lengths still fit.
    EXPECT_NO_THROW(CSectionBuilder::Short(0x80).Descriptor(0x40, std::vector<uint8_t>(0xFF)));
    // 0xFFF is the largest 12-bit section_length, and the three bytes before the counted part
    // bring the size to 0x1002.
    EXPECT_EQ(CSectionBuilder::Short(0x80).Bytes(std::vector<uint8_t>(0xFFF)).Build().size(), 0x1002u);
}

/*
 * Table-driven checks of how raw descriptor bytes (tag, length, body) turn into typed descriptors.
 * For each case a CDescriptorLoop is built from the bytes, the descriptor is fetched from it by
 * class, and its getters are compared with the values written beside the bytes. Input can be short
 * in two ways: the length byte may end inside an entry, or the loop may end before the length
 * says. In both cases the descriptor itself must still be found, with only its whole parts kept.
 * The descriptor pointers come from the loop, so the loop stays in scope while they are read.
 */
#include "dvb/StreamDescriptors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/DescriptorTestSupport.h"

namespace {
// One expected entry. Type and magazine share a byte: the upper five bits are the type, the lower
// three the magazine. So 0x09 gives type 1 and magazine 1, 0x10 gives type 2 and magazine 0 (which
// stands for magazine 8), and 0xFF gives the largest values, 31 and 7.
struct STeletext {
    std::string code;
    uint8_t type, magazine, page;
};

// 0x46 and 0x56 share their layout; the teletext class is a VBI teletext class.
TEST(TeletextDescriptors, KeepWholeFiveByteEntries) {
    struct {
        Bytes bytes;
        std::vector<STeletext> entries;
    } cases[] = {
        // eng initial page on magazine 1 page 0x00, deu subtitle page on magazine 8 page 0x88.
        {{0x56, 0x0A, 'e', 'n', 'g', 0x09, 0x00, 'd', 'e', 'u', 0x10, 0x88}, {{"eng", 1, 1, 0x00}, {"deu", 2, 0, 0x88}}},
        {{0x46, 0x0A, 'e', 'n', 'g', 0x09, 0x00, 'd', 'e', 'u', 0x10, 0x88}, {{"eng", 1, 1, 0x00}, {"deu", 2, 0, 0x88}}},
        {{0x56, 0x05, 'f', 'r', 'a', 0xFF, 0x7F}, {{"fra", 31, 7, 0x7F}}},
        {{0x46, 0x00}, {}},
        // A partial last entry is dropped.
        {{0x56, 0x09, 'e', 'n', 'g', 0x09, 0x00, 'd', 'e', 'u', 0x10}, {{"eng", 1, 1, 0x00}}},
        {{0x46, 0x04, 'e', 'n', 'g', 0x09}, {}},
        // The length runs past the loop: only what the loop holds counts.
        {{0x56, 0x0A, 'e', 'n', 'g', 0x09, 0x00, 'd', 'e'}, {{"eng", 1, 1, 0x00}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        // Asking for the base class has to find both tags; the tag-specific class is checked
        // separately below.
        const auto* d = loop.First<CVbiTeletextDescriptor>();
        ASSERT_NE(d, nullptr);
        // Must hold in both directions: tag 0x56 yields the derived class, and tag 0x46 must not.
        EXPECT_EQ(c.bytes[0] == 0x56, dynamic_cast<const CTeletextDescriptor*>(d) != nullptr);
        EXPECT_EQ(d->GetTag(), c.bytes[0]);
        // The length is reported as written in the bytes, even when the loop is shorter: the last
        // case says 0x0A although only eight body bytes follow.
        EXPECT_EQ(d->GetLength(), c.bytes[1]);
        // A fatal check, because the loop below indexes GetEntries() by the expected count and
        // would run past a shorter list.
        ASSERT_EQ(d->GetEntries().size(), c.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const CTeletextEntry& e = d->GetEntries()[i];
            EXPECT_EQ(e.GetLanguageCode(), c.entries[i].code);
            EXPECT_EQ(e.GetTeletextType(), c.entries[i].type);
            EXPECT_EQ(e.GetTeletextMagazineNumber(), c.entries[i].magazine);
            EXPECT_EQ(e.GetTeletextPageNumber(), c.entries[i].page);
        }
    }
}

TEST(SubtitlingDescriptor, KeepsWholeEightByteEntries) {
    struct SEntry {
        std::string code;
        uint8_t type;
        uint16_t composition, ancillary;
    };
    // Two complete entries of eight bytes each: three for the code, one for the type and two for
    // each page id, high byte first, so 0xAB 0xCD reads as 0xABCD. The last case reuses these
    // bytes without the final one while the length still says 16, so the second entry has seven
    // bytes left and is dropped.
    const Bytes two = {0x59, 0x10, 'd', 'e', 'u', 0x10, 0x00, 0x01, 0x00, 0x02,
                       'e',  'n',  'g', 0x20, 0xAB, 0xCD, 0xFF, 0xFF};
    struct {
        Bytes bytes;
        std::vector<SEntry> entries;
    } cases[] = {
        {two, {{"deu", 0x10, 0x0001, 0x0002}, {"eng", 0x20, 0xABCD, 0xFFFF}}},
        {{0x59, 0x00}, {}},
        {{0x59, 0x0F, 'd', 'e', 'u', 0x10, 0x00, 0x01, 0x00, 0x02, 'e', 'n', 'g', 0x20, 0xAB, 0xCD, 0xFF},
         {{"deu", 0x10, 0x0001, 0x0002}}},
        {{0x59, 0x07, 'd', 'e', 'u', 0x10, 0x00, 0x01, 0x00}, {}},
        {Bytes(two.begin(), two.end() - 1), {{"deu", 0x10, 0x0001, 0x0002}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        const auto* d = loop.First<CSubtitlingDescriptor>();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->GetEntries().size(), c.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const CSubtitlingEntry& e = d->GetEntries()[i];
            EXPECT_EQ(e.GetLanguageCode(), c.entries[i].code);
            EXPECT_EQ(e.GetSubtitlingType(), c.entries[i].type);
            EXPECT_EQ(e.GetCompositionPageId(), c.entries[i].composition);
            EXPECT_EQ(e.GetAncillaryPageId(), c.entries[i].ancillary);
        }
    }
}

// Each entry takes three bytes: a 16-bit type, then a byte whose lower five bits are the version.
// 0xE3 gives version 3 because the upper three bits are masked off, and 0xFF gives 0x1F. Type
// 0x8010 has its top bit set, so a parser that masked that bit would fail here.
TEST(ApplicationSignallingDescriptor, KeepsAllSixteenTypeBitsAndFiveVersionBits) {
    struct SEntry {
        uint16_t type;
        uint8_t version;
    };
    struct {
        Bytes bytes;
        std::vector<SEntry> entries;
    } cases[] = {
        {{0x6F, 0x06, 0x00, 0x01, 0xE3, 0x80, 0x10, 0xFF}, {{0x0001, 3}, {0x8010, 0x1F}}},
        {{0x6F, 0x00}, {}},
        {{0x6F, 0x05, 0x00, 0x01, 0xE3, 0x80, 0x10}, {{0x0001, 3}}},
        {{0x6F, 0x02, 0x00, 0x01}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        const auto* d = loop.First<CApplicationSignallingDescriptor>();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->GetEntries().size(), c.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(d->GetEntries()[i].GetApplicationType(), c.entries[i].type);
            EXPECT_EQ(d->GetEntries()[i].GetAitVersionNumber(), c.entries[i].version);
        }
    }
}

// An entry is an id, a length and that many bytes. For a line service each byte is one line, with
// the parity in bit 5 and the offset in the lower five bits: 0xE7 gives parity 1 and offset 7,
// 0xD5 gives parity 0 and offset 0x15. For ids such as 0x03, 0x07 and 0xFF the bytes are stepped
// over by the length, so the entry after them is still found.
TEST(VbiDataDescriptor, KeepsLinesOnlyForLineServices) {
    struct SLine {
        uint8_t parity, offset;
    };
    struct SEntry {
        uint8_t id, length;
        std::vector<SLine> lines;
    };
    struct {
        Bytes bytes;
        std::vector<SEntry> entries;
    } cases[] = {
        // EBU teletext on two lines; then id 0xFF with 3 bytes skipped; then VPS on one line.
        {{0x45, 0x0C, 0x01, 0x02, 0xE7, 0xD5, 0xFF, 0x03, 0xAA, 0xBB, 0xCC, 0x04, 0x01, 0x3F},
         {{0x01, 2, {{1, 7}, {0, 0x15}}}, {0xFF, 3, {}}, {0x04, 1, {{1, 0x1F}}}}},
        {{0x45, 0x05, 0xFF, 0x03, 0x21, 0x22, 0x23}, {{0xFF, 3, {}}}},
        {{0x45, 0x02, 0x07, 0x00}, {{0x07, 0, {}}}},
        {{0x45, 0x03, 0x03, 0x01, 0x25}, {{0x03, 1, {}}}},
        {{0x45, 0x00}, {}},
        // An entry whose lines do not all fit is dropped; so is a lone id byte.
        {{0x45, 0x06, 0x01, 0x01, 0x25, 0x02, 0x02, 0x26}, {{0x01, 1, {{1, 5}}}}},
        {{0x45, 0x04, 0x01, 0x01, 0x25, 0x02}, {{0x01, 1, {{1, 5}}}}},
        // Cut by the loop's end.
        {{0x45, 0x08, 0x01, 0x01, 0x25, 0x02, 0x03, 0x26, 0x27}, {{0x01, 1, {{1, 5}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        const auto* d = loop.First<CVbiDataDescriptor>();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->GetEntries().size(), c.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const CVbiDataEntry& e = d->GetEntries()[i];
            EXPECT_EQ(e.GetDataServiceId(), c.entries[i].id);
            // The length stays as sent even when no lines are decoded: id 0xFF reports 3 with an
            // empty line list.
            EXPECT_EQ(e.GetDataServiceDescriptorLength(), c.entries[i].length);
            ASSERT_EQ(e.GetLines().size(), c.entries[i].lines.size());
            for (size_t j = 0; j < e.GetLines().size(); ++j) {
                EXPECT_EQ(e.GetLines()[j].GetFieldParity(), c.entries[i].lines[j].parity);
                EXPECT_EQ(e.GetLines()[j].GetLineOffset(), c.entries[i].lines[j].offset);
            }
        }
    }
}

// The upper four bits of the first body byte flag type, bsid, mainid and asvc, from the top bit
// down, and each set flag takes one following byte in that order. With 0x50 the bytes 0x08 and
// 0x22 go to bsid and asvc, and 0x99 is left as additional info. The lower four bits have no
// effect, as the 0x0F case shows.
TEST(DvbAc3Descriptor, ReadsOptionalBytesInFlagOrderThenAdditionalInfo) {
    struct {
        Bytes bytes;
        uint8_t typeFlag, bsidFlag, mainidFlag, asvcFlag;
        // A byte that is not there reads 0, whether its flag is clear or the descriptor ended too
        // early, so a 0 here does not prove that a byte was sent.
        uint8_t type, bsid, mainid, asvc;
        Bytes additional;
    } cases[] = {
        // bsid and asvc flags: bsid from byte 3, asvc from byte 4, one additional byte.
        {{0x6A, 0x04, 0x50, 0x08, 0x22, 0x99}, 0, 1, 0, 1, 0, 0x08, 0, 0x22, {0x99}},
        {{0x6A, 0x00}, 0, 0, 0, 0, 0, 0, 0, 0, {}},
        {{0x6A, 0x05, 0xFF, 0x44, 0x08, 0x01, 0x02}, 1, 1, 1, 1, 0x44, 0x08, 0x01, 0x02, {}},
        {{0x6A, 0x04, 0x80, 0x42, 0xA1, 0xA2}, 1, 0, 0, 0, 0x42, 0, 0, 0, {0xA1, 0xA2}},
        {{0x6A, 0x03, 0x20, 0x05, 0xEE}, 0, 0, 1, 0, 0, 0, 0x05, 0, {0xEE}},
        {{0x6A, 0x01, 0x0F}, 0, 0, 0, 0, 0, 0, 0, 0, {}},
        // Flags set whose bytes are missing: those fields read 0, no additional_info.
        {{0x6A, 0x02, 0xF0, 0x44}, 1, 1, 1, 1, 0x44, 0, 0, 0, {}},
        {{0x6A, 0x01, 0xF0}, 1, 1, 1, 1, 0, 0, 0, 0, {}},
        // Cut by the loop's end: the additional_info run does not fit and is dropped.
        {{0x6A, 0x05, 0x00, 0xA1, 0xA2}, 0, 0, 0, 0, 0, 0, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        const auto* d = loop.First<CDvbAc3Descriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetAc3TypeFlag(), c.typeFlag);
        EXPECT_EQ(d->GetBsidFlag(), c.bsidFlag);
        EXPECT_EQ(d->GetMainidFlag(), c.mainidFlag);
        EXPECT_EQ(d->GetAsvcFlag(), c.asvcFlag);
        EXPECT_EQ(d->GetAc3Type(), c.type);
        EXPECT_EQ(d->GetBsid(), c.bsid);
        EXPECT_EQ(d->GetMainid(), c.mainid);
        EXPECT_EQ(d->GetAsvc(), c.asvc);
        EXPECT_EQ(d->GetAdditionalInfo(), c.additional);
    }
}

// The body is a 16-bit id, high byte first, and the rest is the selector. A body of one byte is
// too short for the id, which then reads 0 instead of half a value.
TEST(DataBroadcastIdDescriptor, KeepsIdAndSelectorBytes) {
    struct {
        Bytes bytes;
        uint16_t id;
        Bytes selector;
    } cases[] = {
        {{0x66, 0x02, 0x00, 0x0B}, 0x000B, {}},
        {{0x66, 0x05, 0x01, 0x23, 0xAA, 0xBB, 0xCC}, 0x0123, {0xAA, 0xBB, 0xCC}},
        {{0x66, 0x01, 0x01}, 0, {}},
        {{0x66, 0x00}, 0, {}},
        // The selector run does not fit in the loop: dropped, the id kept.
        {{0x66, 0x05, 0x01, 0x23, 0xAA, 0xBB}, 0x0123, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        const auto* d = loop.First<CDataBroadcastIdDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetDataBroadcastId(), c.id);
        EXPECT_EQ(d->GetIdSelectorBytes(), c.selector);
    }
}

TEST(StreamIdentifierAndAncillaryDataDescriptors, KeepTheirByte) {
    {
        // Four descriptors back to back, at offsets 0, 3, 6 and 8. The last two have length 0, so
        // the parser must step over just their two header bytes and still list them.
        CDescriptorLoop loop({0x52, 0x01, 0x1F, 0x6B, 0x01, 0x43, 0x52, 0x00, 0x6B, 0x00});
        ASSERT_EQ(loop.Descriptors().size(), 4u);
        // Fetched by position because each tag occurs twice in this loop.
        const auto* s = dynamic_cast<const CStreamIdentifierDescriptor*>(loop.Descriptors()[0]);
        const auto* a = dynamic_cast<const CAncillaryDataDescriptor*>(loop.Descriptors()[1]);
        const auto* s0 = dynamic_cast<const CStreamIdentifierDescriptor*>(loop.Descriptors()[2]);
        const auto* a0 = dynamic_cast<const CAncillaryDataDescriptor*>(loop.Descriptors()[3]);
        ASSERT_TRUE(s && a && s0 && a0);
        EXPECT_EQ(s->GetComponentTag(), 0x1F);
        EXPECT_EQ(a->GetAncillaryDataIdentifier(), 0x43);
        // Without a body byte the value reads 0.
        EXPECT_EQ(s0->GetComponentTag(), 0);
        EXPECT_EQ(a0->GetAncillaryDataIdentifier(), 0);
    }
}
}  // namespace

/*
 * Feeds raw descriptor bytes through a descriptor list and checks both the class built for a tag
 * and the values its getters return. The decoding tests are tables: a row's bytes go into a
 * CDescriptorLoop, First casts the leading descriptor to the expected class, and the getters are
 * compared with the row. Rows with short or cut input fix a common rule: the length is reported as
 * coded, and a field that is not there whole reads as 0. The factory tests at the end vary the
 * context as well, because tag 0x28 has its own class only in the DVB one.
 */
#include "psi/MpegDescriptors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "psi/CarouselDescriptors.h"
#include "tests/support/DescriptorTestSupport.h"

namespace {
TEST(CaDescriptor, DecodesSystemPidAndPrivateData) {
    struct {
        Bytes bytes;
        uint8_t length;
        uint16_t systemId;
        // The PID is the low 13 bits of its two bytes: E1 23 masked with 0x1FFF gives 0x0123. With
        // only E1 present it reads as 0, not as a partial value.
        uint16_t pid;
        Bytes privateData;
    } cases[] = {
        {{0x09, 0x04, 0x0B, 0x00, 0xE1, 0x23}, 4, 0x0B00, 0x0123, {}},
        {{0x09, 0x06, 0x0B, 0x00, 0xE1, 0x23, 0xAA, 0xBB}, 6, 0x0B00, 0x0123, {0xAA, 0xBB}},
        {{0x09, 0x04, 0x17, 0x22, 0x1F, 0xFF}, 4, 0x1722, 0x1FFF, {}},
        // Shorter than the fixed fields: what is not there whole reads as 0.
        {{0x09, 0x03, 0x0B, 0x00, 0xE1}, 3, 0x0B00, 0, {}},
        {{0x09, 0x01, 0x0B}, 1, 0, 0, {}},
        {{0x09, 0x00}, 0, 0, 0, {}},
        // The length runs past the loop: cut at the loop's end.
        {{0x09, 0x08, 0x0B, 0x00, 0xE1, 0x23, 0xAA}, 8, 0x0B00, 0x0123, {0xAA}},
        {{0x09, 0x04, 0x0B, 0x00}, 4, 0x0B00, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        const CCaDescriptor* d = loop.First<CCaDescriptor>();
        // First returns null for an empty list or another class, so this has to stop the test
        // before the getters are called. It leaves the whole test, and later rows do not run.
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetTag(), 0x09);
        // This is the coded length byte, not the number of bytes found: the row coded 8 with 5
        // payload bytes still expects 8.
        EXPECT_EQ(d->GetLength(), c.length);
        EXPECT_EQ(d->GetCaSystemId(), c.systemId);
        EXPECT_EQ(d->GetCaPid(), c.pid);
        EXPECT_EQ(d->GetPrivateData(), c.privateData);
    }
}

TEST(Iso639LanguageDescriptor, KeepsWholeEntriesInOrder) {
    // An entry takes 4 bytes, three of code and one of audio type, so a length of 8 gives two
    // entries, and a length of 6 gives one with 2 bytes left over.
    struct SEntry {
        std::string code;
        uint8_t audioType;
    };
    struct {
        Bytes bytes;
        std::vector<SEntry> entries;
    } cases[] = {
        {{0x0A, 0x08, 'd', 'e', 'u', 0x01, 'e', 'n', 'g', 0x03}, {{"deu", 1}, {"eng", 3}}},
        {{0x0A, 0x04, 'e', 'n', 'g', 0x00}, {{"eng", 0}}},
        {{0x0A, 0x00}, {}},
        // Codes are copied, not translated.
        {{0x0A, 0x04, 'F', 'r', 0xE9, 0x02}, {{"Fr\xE9", 2}}},
        // A tail shorter than an entry is dropped, the entries before it kept.
        {{0x0A, 0x06, 'd', 'e', 'u', 0x01, 'e', 'n'}, {{"deu", 1}}},
        {{0x0A, 0x03, 'd', 'e', 'u'}, {}},
        // Cut by the loop's end.
        {{0x0A, 0x08, 'd', 'e', 'u', 0x01, 'e', 'n', 'g'}, {{"deu", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        const CIso639LanguageDescriptor* d = loop.First<CIso639LanguageDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetLength(), c.bytes[1]);
        // Asserted, since the loop below indexes the decoded list by the expected count.
        ASSERT_EQ(d->GetLanguages().size(), c.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i) {
            // EXPECT_STREQ reads up to a NUL, so the code must be terminated right after its three
            // characters.
            EXPECT_STREQ(d->GetLanguages()[i]->GetLanguageCode(), c.entries[i].code.c_str());
            EXPECT_EQ(d->GetLanguages()[i]->GetAudioType(), c.entries[i].audioType);
        }
    }
}

TEST(VideoStreamDescriptor, DecodesMpeg2FieldsOnlyWithoutMpeg1OnlyFlag) {
    struct {
        Bytes bytes;
        // These come from the first byte as 1, 4, 1 and 1 bits from the top, and its lowest bit is
        // not checked. 0xFE is 1 1111 1 1 0, giving 1, 15, 1, 1.
        uint8_t multipleFrameRate, frameRateCode, mpeg1Only, constrainedParameter;
        // The profile is the whole second byte. The third holds chroma in its top two bits and the
        // extension flag in the next: 0x9F is 10 0 11111, giving 2 and 0.
        uint8_t profileAndLevel, chromaFormat, frameRateExtension;
    } cases[] = {
        // MPEG_1_only_flag set: only the first four fields, whatever follows.
        {{0x02, 0x01, 0x04}, 0, 0, 1, 0, 0, 0, 0},
        {{0x02, 0x03, 0xFE, 0x48, 0x7F}, 1, 15, 1, 1, 0, 0, 0},
        // 1 0011 0 1 1, then profile 0x48, then chroma 01, extension 1, reserved.
        {{0x02, 0x03, 0x9B, 0x48, 0x7F}, 1, 3, 0, 1, 0x48, 1, 1},
        {{0x02, 0x03, 0x28, 0x85, 0x9F}, 0, 5, 0, 0, 0x85, 2, 0},
        // Shorter than the MPEG-2 fields: the missing ones read as 0.
        {{0x02, 0x02, 0x9B, 0x48}, 1, 3, 0, 1, 0x48, 0, 0},
        {{0x02, 0x01, 0x9B}, 1, 3, 0, 1, 0, 0, 0},
        {{0x02, 0x00}, 0, 0, 0, 0, 0, 0, 0},
        {{0x02, 0x03, 0x9B}, 1, 3, 0, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        const CVideoStreamDescriptor* d = loop.First<CVideoStreamDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetLength(), c.bytes[1]);
        EXPECT_EQ(d->GetMultipleFrameRateFlag(), c.multipleFrameRate);
        EXPECT_EQ(d->GetFrameRateCode(), c.frameRateCode);
        EXPECT_EQ(d->GetMpeg1OnlyFlag(), c.mpeg1Only);
        EXPECT_EQ(d->GetConstrainedParameterFlag(), c.constrainedParameter);
        EXPECT_EQ(d->GetProfileAndLevelIndication(), c.profileAndLevel);
        EXPECT_EQ(d->GetChromaFormat(), c.chromaFormat);
        EXPECT_EQ(d->GetFrameRateExtensionFlag(), c.frameRateExtension);
    }
}

TEST(AudioStreamDescriptor, DecodesFlagsOfItsByte) {
    struct {
        Bytes bytes;
        // The widths are 1, 1, 2 and 1 bits from the top, and the low three bits are ignored. 0x27
        // is 0 0 10 0 111, giving 0, 0, 2, 0.
        uint8_t freeFormat, id, layer, variableRate;
    } cases[] = {
        {{0x03, 0x01, 0xD8}, 1, 1, 1, 1},
        {{0x03, 0x01, 0x27}, 0, 0, 2, 0},
        {{0x03, 0x01, 0x77}, 0, 1, 3, 0},
        {{0x03, 0x00}, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        const CAudioStreamDescriptor* d = loop.First<CAudioStreamDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetFreeFormatFlag(), c.freeFormat);
        EXPECT_EQ(d->GetId(), c.id);
        EXPECT_EQ(d->GetLayer(), c.layer);
        EXPECT_EQ(d->GetVariableRateAudioIndicator(), c.variableRate);
    }
}

// 0x07 and 0x08 share one shape: 14, 14 and 4 bits in one 32-bit word.
TEST(GridAndWindowDescriptors, DecodePackedWord) {
    struct {
        Bytes bytes;
        // In 0B 40 24 03 the top 14 bits are 0x0B40 >> 2 = 720, the next 14 are 0x240 = 576 and
        // the last 4 are 3. Two bytes already hold the first field, but the second ends at bit 28
        // and so needs all four; with three bytes it reads as 0.
        uint16_t first, second;
        uint8_t third;
    } cases[] = {
        {{0x07, 0x04, 0x0B, 0x40, 0x24, 0x03}, 720, 576, 3},
        {{0x08, 0x04, 0x0B, 0x40, 0x24, 0x03}, 720, 576, 3},
        {{0x07, 0x04, 0xFF, 0xFC, 0x00, 0x1F}, 0x3FFF, 1, 15},
        {{0x08, 0x04, 0x00, 0x03, 0xFF, 0xF0}, 0, 0x3FFF, 0},
        // Short: only the fields that are there whole.
        {{0x07, 0x03, 0x0B, 0x40, 0x24}, 720, 0, 0},
        {{0x08, 0x02, 0x0B, 0x40}, 720, 0, 0},
        {{0x07, 0x01, 0x0B}, 0, 0, 0},
        {{0x08, 0x00}, 0, 0, 0},
        {{0x08, 0x04, 0x0B, 0x40, 0x24}, 720, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        ASSERT_EQ(loop.Descriptors().size(), 1u);
        EXPECT_EQ(loop.Descriptors()[0]->GetLength(), c.bytes[1]);
        // The layout is shared but the classes and getter names differ, so the tag picks which
        // class to ask for.
        if (c.bytes[0] == 0x07) {
            const auto* d = loop.First<CTargetBackgroundGridDescriptor>();
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->GetHorizontalSize(), c.first);
            EXPECT_EQ(d->GetVerticalSize(), c.second);
            EXPECT_EQ(d->GetAspectRatioInformation(), c.third);
        } else {
            const auto* d = loop.First<CVideoWindowDescriptor>();
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->GetHorizontalOffset(), c.first);
            EXPECT_EQ(d->GetVerticalOffset(), c.second);
            EXPECT_EQ(d->GetWindowPriority(), c.third);
        }
    }
}

TEST(AvcVideoDescriptor, DecodesProfileAndTheFlagsByte) {
    struct {
        Bytes bytes;
        // The profile is the first byte. The second splits into three single flags from the top
        // and five compatible bits: 0x5F is 0 1 0 11111, giving 0, 1, 0 and 0x1F. The two bytes
        // after it are not compared.
        uint8_t profile, set0, set1, set2, compatible;
    } cases[] = {
        {{0x28, 0x04, 0x64, 0xA0, 0x28, 0x3F}, 100, 1, 0, 1, 0},
        {{0x28, 0x04, 0x4D, 0x5F, 0x1E, 0xBF}, 77, 0, 1, 0, 0x1F},
        {{0x28, 0x01, 0x64}, 100, 0, 0, 0, 0},
        {{0x28, 0x00}, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        // The context matters for this tag: under kAtscContext 0x28 becomes a generic descriptor,
        // and First would return null.
        CDescriptorLoop loop(c.bytes, kDvbContext);
        const CAvcVideoDescriptor* d = loop.First<CAvcVideoDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetProfileIdc(), c.profile);
        EXPECT_EQ(d->GetConstraintSet0Flag(), c.set0);
        EXPECT_EQ(d->GetConstraintSet1Flag(), c.set1);
        EXPECT_EQ(d->GetConstraintSet2Flag(), c.set2);
        EXPECT_EQ(d->GetAvcCompatibleFlags(), c.compatible);
    }
}

// Tags whose classes keep only tag and length, of any length; the descriptor after
// them in the loop is found where it stands.
TEST(TagAndLengthDescriptors, KeepTagAndLengthOfAnyLength) {
    // Tags 0x07 to 0x0A are left out of this range because their classes decode fields, which the
    // tests above cover.
    for (uint8_t tag : {0x04, 0x05, 0x06, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12}) {
        for (uint8_t length : {0, 1, 4, 255}) {
            SCOPED_TRACE(testing::Message() << "tag " << int{tag} << " length " << int{length});
            Bytes bytes{tag, length};
            // The size is the two header bytes plus the payload, up to 257 for length 255. The sum
            // is done in unsigned int, so it does not wrap at 8 bits.
            bytes.resize(2u + length, 0xA5);
            // A CA descriptor with a known PID marks the next position. If the list stepped by
            // anything but 2 + length, it would start in the filler or inside this descriptor, and
            // the checks below would fail.
            bytes.insert(bytes.end(), {0x09, 0x04, 0x0B, 0x00, 0xE1, 0x23});
            CDescriptorLoop loop(bytes);
            ASSERT_EQ(loop.Descriptors().size(), 2u);
            EXPECT_EQ(loop.Descriptors()[0]->GetTag(), tag);
            EXPECT_EQ(loop.Descriptors()[0]->GetLength(), length);
            const auto* ca = dynamic_cast<const CCaDescriptor*>(loop.Descriptors()[1]);
            ASSERT_NE(ca, nullptr);
            EXPECT_EQ(ca->GetCaPid(), 0x0123);
        }
    }
}

TEST(MpegDescriptorFactory, BuildsTheClassOfEveryMpegTagInBothContexts) {
    struct {
        uint8_t tag;
        // A class cannot be stored as a value in a table, so the row holds a pointer to the IsA
        // instance that tests for it.
        bool (*is)(const CDescriptor*);
        // False marks a tag that has its own class only in the DVB context; 0x28 is the one such
        // row.
        bool inAtscContext;
    } rows[] = {
        {0x02, &IsA<CVideoStreamDescriptor>, true},
        {0x03, &IsA<CAudioStreamDescriptor>, true},
        {0x04, &IsA<CHierarchyDescriptor>, true},
        {0x05, &IsA<CRegistrationDescriptor>, true},
        {0x06, &IsA<CDataStreamAlignmentDescriptor>, true},
        {0x07, &IsA<CTargetBackgroundGridDescriptor>, true},
        {0x08, &IsA<CVideoWindowDescriptor>, true},
        {0x09, &IsA<CCaDescriptor>, true},
        {0x0A, &IsA<CIso639LanguageDescriptor>, true},
        {0x0B, &IsA<CSystemClockDescriptor>, true},
        {0x0C, &IsA<CMultiplexBufferUtilizationDescriptor>, true},
        {0x0D, &IsA<CCopyrightDescriptor>, true},
        {0x0E, &IsA<CMaximumBitrateDescriptor>, true},
        {0x0F, &IsA<CPrivateDataIndicatorDescriptor>, true},
        {0x10, &IsA<CSmoothingBufferDescriptor>, true},
        {0x11, &IsA<CStdDescriptor>, true},
        {0x12, &IsA<CIbpDescriptor>, true},
        {0x13, &IsA<CCarouselIdentifierDescriptor>, true},
        {0x14, &IsA<CAssociationTagDescriptor>, true},
        {0x15, &IsA<CDeferredAssociationTagsDescriptor>, true},
        {0x28, &IsA<CAvcVideoDescriptor>, false},
    };
    for (const auto& row : rows) {
        for (int context : {kDvbContext, kAtscContext}) {
            SCOPED_TRACE(testing::Message() << "tag " << int{row.tag} << " context " << context);
            // A payload long enough for every fixed field, so each class decodes fully.
            Bytes bytes{row.tag, 24};
            // 26 is the 2 header bytes plus the 24 announced, so nothing is cut.
            bytes.resize(26, 0x00);
            CDescriptorList list;
            // Add takes a single descriptor, unlike the AddLoop call inside CDescriptorLoop, so
            // one entry is expected.
            list.Add(CByteReader(bytes.data(), bytes.size()), context);
            ASSERT_EQ(list.GetDescriptors().size(), 1u);
            const CDescriptor* d = list.GetDescriptors()[0];
            EXPECT_EQ(d->GetTag(), row.tag);
            EXPECT_EQ(d->GetLength(), 24);
            // The || binds tighter than the ?:, so the row's class is expected in DVB or when the
            // flag is set, and a generic descriptor otherwise. Only 0x28 under ATSC takes the
            // second branch.
            EXPECT_TRUE(context == kDvbContext || row.inAtscContext ? row.is(d) : IsGeneric(d));
        }
    }
}

TEST(MpegDescriptorFactory, LoopOfMpegDescriptorsKeepsOrderAndClasses) {
    // The four descriptors take 6, 3, 6 and 6 bytes, 21 in all, so a wrong step over one of them
    // shifts those that follow.
    Bytes bytes{0x0A, 0x04, 'e', 'n', 'g', 0x00,        // language
                0x02, 0x01, 0x04,                       // video stream
                0x28, 0x04, 0x64, 0x00, 0x28, 0x3F,     // AVC video
                0x09, 0x04, 0x0B, 0x00, 0xE1, 0x23};    // CA
    for (int context : {kDvbContext, kAtscContext}) {
        SCOPED_TRACE(context);
        CDescriptorLoop loop(bytes, context);
        const auto& all = loop.Descriptors();
        ASSERT_EQ(all.size(), 4u);
        EXPECT_TRUE(IsA<CIso639LanguageDescriptor>(all[0]));
        EXPECT_TRUE(IsA<CVideoStreamDescriptor>(all[1]));
        // Under ATSC the AVC descriptor turns generic but keeps its place and its length, so the
        // CA descriptor is still found at index 3.
        EXPECT_TRUE(context == kDvbContext ? IsA<CAvcVideoDescriptor>(all[2]) : IsGeneric(all[2]));
        EXPECT_TRUE(IsA<CCaDescriptor>(all[3]));
    }
}
}  // namespace

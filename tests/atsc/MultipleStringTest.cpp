/*
 * Decodes multiple string structures from byte arrays and checks the text, the counts and the
 * lengths that come out. The structure nests: a count, then strings with a language and segments,
 * each segment with its compression type, mode and byte count. The tests go from one plain
 * structure to compressed segments, input cut at chosen offsets, and reading by an outer length
 * field. Two forms of text are compared: GetText joins the raw bytes of uncompressed segments,
 * while GetUtf8 converts them by mode.
 */
#include "atsc/MultipleString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/atsc/AtscTestBytes.h"

namespace {
// The reader gets the vector's size as its bound, so decoding cannot rely on a terminator. For an
// empty vector data() may be null and the size is 0.
CMultipleString Decode(const std::vector<uint8_t>& bytes) { return CMultipleString(CByteReader(bytes.data(), bytes.size())); }
}  // namespace

// The bytes split into 01 for one string, "eng", 01 for one segment, 00 and 00 for compression
// type and mode, 05 for the byte count and then the five letters. The string's length of 12 leaves
// out the leading count byte: 3 + 1 + 3 + 5.
TEST(MultipleString, WorkedExample) {
    const std::vector<uint8_t> bytes = {0x01, 0x65, 0x6E, 0x67, 0x01, 0x00, 0x00, 0x05, 0x4E, 0x65, 0x77, 0x73, 0x21};
    CMultipleString ms = Decode(bytes);
    EXPECT_EQ(ms.GetNumberStrings(), 1);
    EXPECT_EQ(ms.GetText(), "News!");
    ASSERT_EQ(ms.GetStrings().size(), 1u);
    const CLanguageString* s = ms.GetStrings()[0];
    EXPECT_EQ(s->GetIso639LanguageCode(), "eng");
    EXPECT_EQ(s->GetNumberSegments(), 1);
    EXPECT_EQ(s->GetLength(), 12);
    ASSERT_EQ(s->GetSegments().size(), 1u);
    const CStringSegment* seg = s->GetSegments()[0];
    EXPECT_EQ(seg->GetCompressionType(), 0);
    EXPECT_EQ(seg->GetMode(), 0);
    EXPECT_EQ(seg->GetNumberBytes(), 5);
    EXPECT_EQ(seg->GetCompressedString(), std::vector<uint8_t>({'N', 'e', 'w', 's', '!'}));
    EXPECT_EQ(seg->GetText(), "News!");
}

TEST(MultipleString, DisplayTexts) {
    struct SCase {
        const char* name;
        std::vector<uint8_t> bytes;
        // A std::string, because one case expects zero bytes inside the text; its literal needs an
        // explicit length or it would end at the first zero.
        std::string text;
        size_t strings;
    };
    const SCase cases[] = {
        {"languages joined in order", MultipleStringBytes({{"eng", {"Hi"}}, {"spa", {"Hola"}}}), "HiHola", 2},
        {"no strings", {0x00}, "", 0},
        {"empty segment adds nothing", MultipleStringBytes({{"eng", {"", "ab", ""}}}), "ab", 1},
        // Mode 0x3F (16-bit characters) is not applied: the bytes stand, zeros included.
        {"mode kept as bytes", {0x01, 'e', 'n', 'g', 0x01, 0x00, 0x3F, 0x04, 0x00, 'H', 0x00, 'i'}, std::string("\0H\0i", 4), 1},
        // A structure read without a bound of its own ends at the reader's end.
        {"empty reader", {}, "", 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMultipleString ms = Decode(c.bytes);
        EXPECT_EQ(ms.GetText(), c.text);
        EXPECT_EQ(ms.GetStrings().size(), c.strings);
    }
}

TEST(MultipleString, CompressedSegmentGivesNoTextButCountsItsBytes) {
    // One string: a Huffman segment of four bytes, then an uncompressed "ab"; then a
    // second string that is found only if the first was stepped over correctly.
    const std::vector<uint8_t> bytes = {0x02, 'e', 'n', 'g', 0x02, 0x01, 0x00, 0x04, 0xDE, 0xAD, 0xBE, 0xEF,
                                        0x00, 0x00, 0x02, 'a',  'b',  'f',  'r',  'a',  0x01, 0x00, 0x00, 0x01, 'c'};
    CMultipleString ms = Decode(bytes);
    EXPECT_EQ(ms.GetText(), "abc");
    ASSERT_EQ(ms.GetStrings().size(), 2u);
    const CLanguageString* first = ms.GetStrings()[0];
    // Four bytes of language and segment count, 3 + 4 for the compressed segment and 3 + 2 for
    // "ab". The compressed bytes are counted although their content is not kept, which puts the
    // next string at the right offset.
    EXPECT_EQ(first->GetLength(), 16);
    ASSERT_EQ(first->GetSegments().size(), 2u);
    const CStringSegment* compressed = first->GetSegments()[0];
    EXPECT_EQ(compressed->GetCompressionType(), 1);
    EXPECT_EQ(compressed->GetNumberBytes(), 4);
    EXPECT_TRUE(compressed->GetCompressedString().empty());
    EXPECT_TRUE(compressed->GetText().empty());
    EXPECT_EQ(ms.GetStrings()[1]->GetIso639LanguageCode(), "fra");
}

// The bound falls inside a different part in each row. At 20, the count, the header and "Hello"
// use 13 bytes and the second segment needs eight more, so it is dropped. At 31 the header of the
// second string fits but its segment does not, so the string is listed without text.
TEST(MultipleString, BoundCutsTheStructureKeepingWholeSegmentsAndStrings) {
    const std::vector<uint8_t> two = MultipleStringBytes({{"eng", {"Hello", "World"}}, {"spa", {"Hola"}}});
    struct SCase {
        const char* name;
        size_t bound;
        std::string text;
        size_t strings;
        size_t firstSegments;
    };
    // Bytes: 1 count, eng string 4 + 8 + 8 = 20, spa string 4 + 7 = 11; 32 in all.
    const SCase cases[] = {
        {"whole", 32, "HelloWorldHola", 2, 2},
        {"last segment of the second string cut", 31, "HelloWorld", 2, 2},
        {"second string header cut", 23, "HelloWorld", 1, 2},
        {"second segment of the first string cut", 20, "Hello", 1, 1},
        {"first segment header cut", 7, "", 1, 0},
        {"first string header cut", 4, "", 0, 0},
        {"count only", 1, "", 0, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMultipleString ms(CByteReader(two.data(), c.bound));
        // The count is reported as sent, even when no string could be read.
        EXPECT_EQ(ms.GetNumberStrings(), 2);
        EXPECT_EQ(ms.GetText(), c.text);
        ASSERT_EQ(ms.GetStrings().size(), c.strings);
        if (c.strings > 0) {
            EXPECT_EQ(ms.GetStrings()[0]->GetSegments().size(), c.firstSegments);
            // The length covers only what was read whole: 4 header bytes plus 8 for each
            // five-letter segment.
            EXPECT_EQ(ms.GetStrings()[0]->GetLength(), 4u + 8u * c.firstSegments);
        }
    }
    // A cut string ends the structure: the string after it is not read from its bytes.
    const std::vector<uint8_t> overlong = {0x02, 'e', 'n', 'g', 0x02, 0x00, 0x00, 0x01, 'x',
                                           0x00, 0x00, 0x09, 's',  'p',  'a', 0x01, 0x00, 0x00};
    // The second segment claims nine bytes and six are left. Those six begin with "spa" and a
    // segment count, so a decoder that carried on from there would list a false second string.
    CMultipleString ms = Decode(overlong);
    EXPECT_EQ(ms.GetText(), "x");
    ASSERT_EQ(ms.GetStrings().size(), 1u);
    EXPECT_FALSE(ms.GetStrings()[0]->IsComplete());
}

TEST(MultipleString, TakeMultipleStringFollowsTheLengthField) {
    const std::vector<uint8_t> text = EnglishText("Hi");
    std::vector<uint8_t> bytes = text;
    bytes.push_back(0x77);
    CByteReader r(bytes.data(), bytes.size());
    EXPECT_EQ(TakeMultipleString(r, 0), nullptr);
    // A length of 0 consumes nothing, so the reader can go on to the next field.
    EXPECT_EQ(r.Remaining(), bytes.size());
    auto ms = TakeMultipleString(r, text.size());
    ASSERT_NE(ms, nullptr);
    EXPECT_EQ(ms->GetText(), "Hi");
    // The extra byte 0x77 marks the spot right after the ten-byte structure and shows that the
    // reader moved by exactly the length given.
    EXPECT_EQ(r.U8(), 0x77);
    EXPECT_EQ(TextOf(nullptr), "");
    EXPECT_EQ(TextOf(ms.get()), "Hi");
    // A length that claims fewer bytes than the counts cuts the structure.
    CByteReader shortField(bytes.data(), bytes.size());
    EXPECT_EQ(TakeMultipleString(shortField, text.size() - 1)->GetText(), "");
    // The reader moves by the nine bytes of the length field, not by what could be decoded, so the
    // next byte is the last letter of "Hi".
    EXPECT_EQ(shortField.U8(), 'i');
}

// The text in UTF-8 follows each segment's mode; the display bytes stay as they stand.
TEST(MultipleString, ModesGiveTheUtf8Text) {
    // Wraps the bytes in one English string with a single uncompressed segment. The text starts at
    // offset 8, which the GetText check below relies on.
    auto segment = [](uint8_t mode, const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> s = {0x01, 'e', 'n', 'g', 0x01, 0x00, mode, static_cast<uint8_t>(bytes.size())};
        for (const uint8_t b : bytes) s.push_back(b);
        return s;
    };
    // On the page modes the mode is the high byte of the character: 0x04 with 0x1F gives U+041F.
    // In the UTF-16 row D83D DCFA is a surrogate pair for one character, while the lone DC00 and
    // the odd last byte each become U+FFFD.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string text;
    } cases[] = {
        {"0x00 ISO 8859-1", segment(0x00, {'C', 'a', 'f', 0xE9}), "Caf\xC3\xA9"},
        {"0x04 Cyrillic page", segment(0x04, {0x1F, 0x40}), "\xD0\x9F\xD1\x80"},
        {"0x30 kana page", segment(0x30, {0x42}), "\xE3\x81\x82"},
        {"0x3F UTF-16", segment(0x3F, {0x00, 'H', 0x4E, 0x2D, 0xD8, 0x3D, 0xDC, 0xFA, 0xDC, 0x00, 0x00}),
         "H\xE4\xB8\xAD\xF0\x9F\x93\xBA\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"0x07 reserved: ASCII only", segment(0x07, {'a', 0xE9}), "a\xEF\xBF\xBD"},
        {"0x3E SCSU: ASCII only", segment(0x3E, {'a', 0x80}), "a\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        const CMultipleString ms = Decode(c.bytes);
        EXPECT_EQ(ms.GetUtf8(), c.text) << c.name;
        EXPECT_EQ(Utf8TextOf(*ms.GetStrings()[0]), c.text) << c.name;
        EXPECT_EQ(ms.GetText(), std::string(c.bytes.begin() + 8, c.bytes.end())) << c.name;
    }
    // Languages joined in order, as the display text; a compressed segment gives nothing.
    const std::vector<uint8_t> two = {0x02, 'e', 'n', 'g', 0x02, 0x00, 0x00, 0x01, 0xE9, 0x01, 0xFF, 0x01, 0x41,
                                      'f', 'r', 'a', 0x01, 0x00, 0x00, 0x01, 0xE8};
    EXPECT_EQ(Decode(two).GetUtf8(), "\xC3\xA9\xC3\xA8");
    // The cast selects the overload for a whole structure, as Utf8TextOf also accepts a single
    // string; null gives an empty text.
    EXPECT_EQ(Utf8TextOf(static_cast<const CMultipleString*>(nullptr)), "");
}

/*
 * Feeds hand-written descriptor bytes through CDescriptorLoop and checks what the event-related
 * descriptor classes make of them, with weight on input that is cut short or claims more than it
 * holds. The bytes are a tag, a length and a payload; the loop parses them, First fetches a
 * descriptor by its class, and the getters are compared with a row of expected values. Two limits
 * are probed: the descriptor's own length and the end of the loop. A length byte is reported as
 * sent, while the text beside it holds only what was there.
 */
#include "dvb/EventDescriptors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/DescriptorTestSupport.h"

// The payload is a three-letter code, a name length, the name, a text length and the text. In the
// first row that makes 3 + 1 + 4 + 1 + 2 = 11 bytes, the 0x0B in byte 1.
TEST(ShortEventDescriptor, DecodesLanguageNameAndText) {
    struct {
        Bytes bytes;
        std::string language;
        // The length byte as sent, not the size of name: in the row with 0x20 only two letters are
        // left, so this is 0x20 while name is "Ne".
        uint8_t nameLength;
        std::string name;
        // Expected to be 0 when a cut name has used up the payload, because no length byte is left
        // to read.
        uint8_t textLength;
        std::string text;
    } cases[] = {
        {{0x4D, 0x0B, 'e', 'n', 'g', 0x04, 'N', 'e', 'w', 's', 0x02, 'H', 'i'}, "eng", 4, "News", 2, "Hi"},
        {{0x4D, 0x05, 'i', 't', 'a', 0x00, 0x00}, "ita", 0, "", 0, ""},
        // The text runs past the descriptor: cut to what remains.
        {{0x4D, 0x08, 'e', 'n', 'g', 0x01, 'N', 0x09, 'H', 'i'}, "eng", 1, "N", 9, "Hi"},
        // The name runs past the descriptor: cut, and no text follows.
        {{0x4D, 0x06, 'e', 'n', 'g', 0x20, 'N', 'e'}, "eng", 0x20, "Ne", 0, ""},
        // Shorter than the fixed fields: an incomplete code is no code.
        {{0x4D, 0x03, 'e', 'n', 'g'}, "eng", 0, "", 0, ""},
        {{0x4D, 0x02, 'e', 'n'}, "", 0, "", 0, ""},
        {{0x4D, 0x00}, "", 0, "", 0, ""},
        // Cut by the loop's end.
        {{0x4D, 0x0B, 'e', 'n', 'g', 0x04, 'N', 'e'}, "eng", 4, "Ne", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        const auto* d = loop.First<CShortEventDescriptor>();
        // Fatal, because the lines below dereference d. It leaves the whole test, so the remaining
        // rows are not run after a null.
        ASSERT_NE(d, nullptr);
        // The declared length is kept even when the loop ends sooner: the last row says 11 but has
        // only 6 payload bytes.
        EXPECT_EQ(d->GetLength(), c.bytes[1]);
        EXPECT_STREQ(d->GetLanguageCode(), c.language.c_str());
        EXPECT_EQ(d->GetEventNameLength(), c.nameLength);
        EXPECT_EQ(d->GetEventName(), c.name);
        EXPECT_EQ(d->GetTextLength(), c.textLength);
        EXPECT_EQ(d->GetEventText(), c.text);
    }
}

TEST(ShortEventDescriptor, TextNeverReachesIntoTheNextDescriptor) {
    // The text claims 7 bytes, but the descriptor's length of 6 leaves only 'X'. A reader bounded
    // by the loop alone would also take 0x4F and 0x00, the tag and length of the next descriptor.
    CDescriptorLoop loop({0x4D, 0x06, 'e', 'n', 'g', 0x00, 0x07, 'X', 0x4F, 0x00});
    ASSERT_EQ(loop.Descriptors().size(), 2u);
    EXPECT_EQ(loop.First<CShortEventDescriptor>()->GetEventText(), "X");
    // The cast gives null for another class, so this proves that parsing resumed exactly at byte
    // 8.
    EXPECT_NE(dynamic_cast<const CTimeShiftedEventDescriptor*>(loop.Descriptors()[1]), nullptr);
}

TEST(ExtendedEventDescriptor, DecodesItemsAndText) {
    struct SItem {
        std::string description;
        std::string item;
    };
    struct {
        Bytes bytes;
        // Both come from one byte, number from the high four bits and last from the low four: 0x13
        // gives 1 and 3, 0xF0 gives 15 and 0.
        uint8_t number, last;
        std::string language;
        // Size of the item area as sent. In the first row it is (1 + 8 + 1 + 1) + (1 + 4 + 1 + 1)
        // = 18, or 0x12. It alone fixes where the text begins, so a broken item does not shift the
        // text.
        uint8_t lengthOfItems;
        std::vector<SItem> items;
        std::string text;
    } cases[] = {
        {{0x4E, 0x1A, 0x13, 'd', 'e', 'u', 0x12, 0x08, 'D', 'i', 'r', 'e', 'c', 't', 'o', 'r', 0x01, 'X', 0x04, 'C',
          'a', 's', 't', 0x01, 'Y', 0x02, 'O', 'K'},
         1, 3, "deu", 0x12, {{"Director", "X"}, {"Cast", "Y"}}, "OK"},
        // No items: the text follows at byte 8.
        {{0x4E, 0x09, 0x00, 'e', 'n', 'g', 0x00, 0x03, 'A', 'b', 'c'}, 0, 0, "eng", 0, {}, "Abc"},
        // An item running past length_of_items is dropped; the text still stands after
        // length_of_items bytes.
        {{0x4E, 0x0C, 0x01, 'e', 'n', 'g', 0x04, 0x01, 'D', 0x05, 'I', 0x02, 'T', 'x'}, 0, 1, "eng", 4, {}, "Tx"},
        {{0x4E, 0x0E, 0x01, 'e', 'n', 'g', 0x07, 0x01, 'D', 0x01, 'I', 0x01, 'E', 0x09, 0x01, 'T'},
         0, 1, "eng", 7, {{"D", "I"}}, "T"},
        // length_of_items runs past the descriptor: the whole items are kept, no text.
        {{0x4E, 0x0A, 0x00, 'e', 'n', 'g', 0x30, 0x01, 'D', 0x01, 'I', 0x04}, 0, 0, "eng", 0x30, {{"D", "I"}}, ""},
        // The text runs past the descriptor: cut.
        {{0x4E, 0x08, 0x22, 'e', 'n', 'g', 0x00, 0x10, 'T', 'e'}, 2, 2, "eng", 0, {}, "Te"},
        {{0x4E, 0x01, 0xF0}, 15, 0, "", 0, {}, ""},
        {{0x4E, 0x00}, 0, 0, "", 0, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        const auto* d = loop.First<CExtendedEventDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetDescriptorNumber(), c.number);
        EXPECT_EQ(d->GetLastDescriptorNumber(), c.last);
        EXPECT_STREQ(d->GetLanguageCode(), c.language.c_str());
        EXPECT_EQ(d->GetLengthOfItems(), c.lengthOfItems);
        // Fatal, since the loop below indexes both lists with the same i.
        ASSERT_EQ(d->GetItems().size(), c.items.size());
        for (size_t i = 0; i < c.items.size(); ++i) {
            const CExtendedEventItem* item = d->GetItems()[i];
            EXPECT_EQ(item->GetItemDescription(), c.items[i].description);
            // Length and text size agree here because only whole items are kept and their plain
            // letters lose nothing in decoding. The braces widen the length to size_t, the type of
            // the other side.
            EXPECT_EQ(size_t{item->GetItemDescriptionLength()}, c.items[i].description.size());
            EXPECT_EQ(item->GetItem(), c.items[i].item);
            EXPECT_EQ(size_t{item->GetItemLength()}, c.items[i].item.size());
        }
        EXPECT_EQ(d->GetEventText(), c.text);
    }
}

// Three single bytes, a three-letter code, then text up to the end of the descriptor. The text has
// no length byte of its own, so only the descriptor or the loop can end it.
TEST(ComponentDescriptor, DecodesFieldsAndTheTextAfterThem) {
    struct {
        Bytes bytes;
        uint8_t streamContent, componentType, componentTag;
        std::string language;
        std::string text;
    } cases[] = {
        // The reserved high half of byte 2 is dropped.
        {{0x50, 0x06, 0xF1, 0x01, 0xFF, ' ', ' ', ' '}, 1, 0x01, 0xFF, "   ", ""},
        {{0x50, 0x0C, 0x02, 0x03, 0x21, 'i', 't', 'a', 'S', 't', 'e', 'r', 'e', 'o'}, 2, 0x03, 0x21, "ita", "Stereo"},
        // Shorter than the fixed fields: what is missing reads as 0 or empty.
        {{0x50, 0x04, 0x05, 0x0B, 0x07, 'e'}, 5, 0x0B, 0x07, "", ""},
        {{0x50, 0x00}, 0, 0, 0, "", ""},
        // Cut by the loop's end.
        {{0x50, 0x0A, 0x01, 0x02, 0x03, 'e', 'n', 'g', 'A', 'B'}, 1, 0x02, 0x03, "eng", "AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        const auto* d = loop.First<CComponentDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetStreamContent(), c.streamContent);
        EXPECT_EQ(d->GetComponentType(), c.componentType);
        EXPECT_EQ(d->GetComponentTag(), c.componentTag);
        // Blanks are a code like any other and come back as three spaces, while the lone 'e' of
        // the four-byte row gives an empty string.
        EXPECT_STREQ(d->GetLanguageCode(), c.language.c_str());
        EXPECT_EQ(d->GetComponentText(), c.text);
    }
}

TEST(ContentDescriptor, OneEntryPerWholeTwoBytes) {
    const Bytes full = {0x54, 0x04, 0x12, 0x34, 0xF0, 0x0F};
    struct {
        // Payload bytes left after the two header bytes. Entries are this value divided by two and
        // rounded down, so 3 gives 1.
        size_t payload;
        size_t entries;
    } cases[] = {{4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}};
    for (const auto& c : cases) {
        Bytes bytes = CutTo(full, c.payload);
        SCOPED_TRACE(Hex(bytes));
        CDescriptorLoop loop(bytes);
        const auto* d = loop.First<CContentDescriptor>();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->GetEntries().size(), c.entries);
    }
    CDescriptorLoop loop(full);
    const auto& e = loop.First<CContentDescriptor>()->GetEntries();
    ASSERT_EQ(e.size(), 2u);
    // The high four bits come first in both bytes: 0x12 0x34 reads as 1, 2, 3, 4. The second
    // entry, 0xF0 0x0F, uses the extremes 15 and 0 so that swapped halves would show.
    EXPECT_EQ(e[0].GetContentNibbleLevel1(), 1);
    EXPECT_EQ(e[0].GetContentNibbleLevel2(), 2);
    EXPECT_EQ(e[0].GetUserNibble1(), 3);
    EXPECT_EQ(e[0].GetUserNibble2(), 4);
    EXPECT_EQ(e[1].GetContentNibbleLevel1(), 15);
    EXPECT_EQ(e[1].GetContentNibbleLevel2(), 0);
    EXPECT_EQ(e[1].GetUserNibble1(), 0);
    EXPECT_EQ(e[1].GetUserNibble2(), 15);
}

TEST(ParentalRatingDescriptor, OneEntryPerWholeFourBytes) {
    // Two entries of three code letters and one rating byte, 4 + 4 = 8 payload bytes. A payload of
    // 7 lacks only the second rating, and that drops the entry with its code.
    const Bytes full = {0x55, 0x08, 'I', 'T', 'A', 0x0E, 'g', 'b', 'r', 0x03};
    struct {
        size_t payload;
        size_t entries;
    } cases[] = {{8, 2}, {7, 1}, {4, 1}, {3, 0}, {0, 0}};
    for (const auto& c : cases) {
        Bytes bytes = CutTo(full, c.payload);
        SCOPED_TRACE(Hex(bytes));
        CDescriptorLoop loop(bytes);
        const auto* d = loop.First<CParentalRatingDescriptor>();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->GetEntries().size(), c.entries);
    }
    CDescriptorLoop loop(full);
    const auto& e = loop.First<CParentalRatingDescriptor>()->GetEntries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_STREQ(e[0].GetCountryCode(), "ITA");
    EXPECT_EQ(e[0].GetRating(), 0x0E);
    // The lower-case code must come back unchanged; the decoder does not fold case.
    EXPECT_STREQ(e[1].GetCountryCode(), "gbr");
    EXPECT_EQ(e[1].GetRating(), 0x03);
}

TEST(DataBroadcastDescriptor, DecodesSelectorLanguageAndText) {
    struct {
        Bytes bytes;
        // Sent high byte first: 0x01 0x23 reads as 0x0123.
        uint16_t id;
        // The selector length as sent. Language and text stand after that many bytes, so when it
        // claims 9 and only 2 remain, the later fields stay empty or 0.
        uint8_t componentTag, selectorLength;
        Bytes selector;
        std::string language;
        uint8_t textLength;
        std::string text;
    } cases[] = {
        {{0x64, 0x0A, 0x00, 0x06, 0x12, 0x00, 'e', 'n', 'g', 0x02, 'O', 'C'}, 0x0006, 0x12, 0, {}, "eng", 2, "OC"},
        {{0x64, 0x0A, 0x01, 0x23, 0x05, 0x02, 0xAA, 0xBB, 'd', 'e', 'u', 0x00}, 0x0123, 0x05, 2, {0xAA, 0xBB}, "deu",
         0, ""},
        // The selector runs past the descriptor: the bytes that are there, nothing after.
        {{0x64, 0x06, 0x00, 0x0B, 0x01, 0x09, 0x11, 0x22}, 0x000B, 0x01, 9, {0x11, 0x22}, "", 0, ""},
        // The text runs past the descriptor: cut.
        {{0x64, 0x09, 0x00, 0x06, 0x12, 0x00, 'e', 'n', 'g', 0x04, 'D'}, 0x0006, 0x12, 0, {}, "eng", 4, "D"},
        {{0x64, 0x01, 0x00}, 0, 0, 0, {}, "", 0, ""},
        {{0x64, 0x00}, 0, 0, 0, {}, "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        const auto* d = loop.First<CDataBroadcastDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetDataBroadcastId(), c.id);
        EXPECT_EQ(d->GetComponentTag(), c.componentTag);
        EXPECT_EQ(d->GetSelectorLength(), c.selectorLength);
        // Compared as raw bytes, with no text decoding.
        EXPECT_EQ(d->GetSelectorBytes(), c.selector);
        EXPECT_STREQ(d->GetLanguageCode(), c.language.c_str());
        EXPECT_EQ(d->GetTextLength(), c.textLength);
        EXPECT_EQ(d->GetText(), c.text);
    }
}

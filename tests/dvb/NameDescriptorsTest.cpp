/*
 * Checks the descriptors that carry names of networks, bouquets, services and components, from
 * single names to lists with one entry per language. Raw bytes go into a CDescriptorLoop, First
 * picks the descriptor by class, and its getters are compared with a table row. Two rules for
 * overlong input run side by side: a single name is cut to the bytes that remain, while a list
 * entry that is not whole is dropped. Names pass through text decoding, which can make them
 * shorter than their length byte says; the service identifier is the exception and keeps its
 * bytes.
 */
#include "dvb/NameDescriptors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/DescriptorTestSupport.h"

namespace {
// Expected language and text of one list entry, shared by the multilingual name and component
// tests.
struct SName {
    std::string language;
    std::string name;
};
}  // namespace

// 0x40 and 0x47: the whole payload is the name.
TEST(NetworkAndBouquetNameDescriptors, NameIsThePayload) {
    struct {
        Bytes bytes;
        std::string name;
    } cases[] = {
        {{0x40, 0x04, 'S', 'k', 'y', '1'}, "Sky1"},
        {{0x47, 0x04, 'S', 'k', 'y', '1'}, "Sky1"},
        {{0x40, 0x00}, ""},
        {{0x47, 0x00}, ""},
        // A character-table byte is not part of the text; emphasis codes are dropped.
        {{0x40, 0x05, 0x05, 'N', 0x86, 'e', 't'}, "Net"},
        // Cut where the loop ends.
        {{0x47, 0x09, 'K', 'i', 'd'}, "Kid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        // One descriptor is expected even for an empty payload or a length that runs past the
        // loop, which makes index 0 valid below.
        ASSERT_EQ(loop.Descriptors().size(), 1u);
        EXPECT_EQ(loop.Descriptors()[0]->GetLength(), c.bytes[1]);
        // First needs the class at compile time and the two getters differ in name, so the tag
        // byte of the row chooses the branch.
        if (c.bytes[0] == 0x40) {
            const auto* d = loop.First<CNetworkNameDescriptor>();
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->GetNetworkName(), c.name);
        } else {
            const auto* d = loop.First<CBouquetNameDescriptor>();
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->GetBouquetName(), c.name);
        }
    }
}

// The payload is a type byte followed by two names, each with a length byte in front. The second
// length is found only by stepping over the first name, so a provider name that runs too far
// leaves nothing for the service name.
TEST(ServiceDescriptor, DecodesTypeAndBothNames) {
    struct {
        Bytes bytes;
        uint8_t type, providerLength;
        std::string provider;
        // Counts the bytes sent, including a selector that decoding removes: the row with length 6
        // yields "ARM 1", five characters.
        uint8_t nameLength;
        std::string name;
    } cases[] = {
        // No provider name; the selector byte 0x05 of the service name is dropped.
        {{0x48, 0x06, 0x01, 0x00, 0x03, 0x05, 'A', 'B'}, 0x01, 0, "", 3, "AB"},
        {{0x48, 0x12, 0x01, 0x09, 'S', 'k', 'y', 'I', 't', 'a', 'l', 'i', 'a', 0x06, 0x05, 'A', 'R', 'M', ' ', '1'},
         0x01, 9, "SkyItalia", 6, "ARM 1"},
        {{0x48, 0x03, 0x02, 0x00, 0x00}, 0x02, 0, "", 0, ""},
        // The service name runs past the descriptor: cut to what remains.
        {{0x48, 0x05, 0x19, 0x00, 0x07, 'H', 'D'}, 0x19, 0, "", 7, "HD"},
        // The provider name runs past the descriptor: cut, and no service name follows.
        {{0x48, 0x04, 0x01, 0x08, 'B', 'B'}, 0x01, 8, "BB", 0, ""},
        // Shorter than the fixed fields.
        {{0x48, 0x01, 0x0C}, 0x0C, 0, "", 0, ""},
        {{0x48, 0x00}, 0, 0, "", 0, ""},
        // The descriptor runs past the loop: cut at the loop's end.
        {{0x48, 0x10, 0x01, 0x02, 'P', 'r', 0x04, 'N'}, 0x01, 2, "Pr", 4, "N"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        const auto* d = loop.First<CServiceDescriptor>();
        ASSERT_NE(d, nullptr);
        // Still the declared value when the loop ends early: the last row says 0x10 and holds 6
        // payload bytes.
        EXPECT_EQ(d->GetLength(), c.bytes[1]);
        EXPECT_EQ(d->GetServiceType(), c.type);
        EXPECT_EQ(d->GetServiceProviderNameLength(), c.providerLength);
        EXPECT_EQ(d->GetServiceProviderName(), c.provider);
        EXPECT_EQ(d->GetServiceNameLength(), c.nameLength);
        EXPECT_EQ(d->GetServiceName(), c.name);
    }
}

// A name that claims more bytes than its descriptor holds stops at the descriptor: the
// next descriptor of the loop is neither read into it nor lost.
TEST(ServiceDescriptor, NameNeverReachesIntoTheNextDescriptor) {
    // The service name claims 5 bytes, which is exactly 'A' plus the four bytes of the 0x40
    // descriptor. A reader bounded only by the loop would swallow that descriptor without running
    // out of data.
    CDescriptorLoop loop({0x48, 0x04, 0x01, 0x00, 0x05, 'A', 0x40, 0x02, 'N', 'X'});
    ASSERT_EQ(loop.Descriptors().size(), 2u);
    const auto* service = loop.First<CServiceDescriptor>();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->GetServiceName(), "A");
    const auto* network = dynamic_cast<const CNetworkNameDescriptor*>(loop.Descriptors()[1]);
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(network->GetNetworkName(), "NX");
}

// 0x5B and 0x5C share one entry loop: code, length, name.
TEST(MultilingualNameDescriptors, KeepWholeEntriesInOrder) {
    // Two entries of 3 + 1 + 3 = 7 bytes. A payload of 7 to 13 therefore holds one whole entry,
    // and 6 holds none because the last letter of the first name is gone.
    const Bytes full = {0x5B, 0x0E, 'd', 'e', 'u', 0x03, 'E', 'i', 'n', 'f', 'r', 'a', 0x03, 'U', 'n', 'e'};
    struct {
        size_t payload;
        std::vector<SName> entries;
    } cases[] = {
        {14, {{"deu", "Ein"}, {"fra", "Une"}}},
        // Any cut inside the second entry drops it whole.
        {13, {{"deu", "Ein"}}},
        {10, {{"deu", "Ein"}}},
        {8, {{"deu", "Ein"}}},
        {7, {{"deu", "Ein"}}},
        {6, {}},
        {3, {}},
        {0, {}},
    };
    for (uint8_t tag : {uint8_t{0x5B}, uint8_t{0x5C}}) {
        for (const auto& c : cases) {
            Bytes bytes = CutTo(full, c.payload);
            // The entry layout is the same for both tags, so one byte array serves both once its
            // tag is replaced.
            bytes[0] = tag;
            SCOPED_TRACE(Hex(bytes));
            CDescriptorLoop loop(bytes);
            ASSERT_EQ(loop.Descriptors().size(), 1u);
            // Both descriptor classes expose the same list type, so the branches only set this
            // pointer and the checks are written once. It points at the descriptor's own list, so
            // loop must stay alive while it is used.
            const CPooledVector<CMultilingualNameEntry*>* entries = nullptr;
            if (tag == 0x5B) {
                const auto* d = loop.First<CMultilingualNetworkNameDescriptor>();
                ASSERT_NE(d, nullptr);
                entries = &d->GetEntries();
            } else {
                const auto* d = loop.First<CMultilingualBouquetNameDescriptor>();
                ASSERT_NE(d, nullptr);
                entries = &d->GetEntries();
            }
            ASSERT_EQ(entries->size(), c.entries.size());
            for (size_t i = 0; i < c.entries.size(); ++i) {
                EXPECT_STREQ((*entries)[i]->GetLanguageCode(), c.entries[i].language.c_str());
                // Holds for any kept entry, since both names in full have three letters.
                EXPECT_EQ((*entries)[i]->GetNameLength(), 3);
                EXPECT_EQ((*entries)[i]->GetName(), c.entries[i].name);
            }
        }
    }
}

TEST(MultilingualServiceNameDescriptor, KeepsBothNamesOfEveryWholeEntry) {
    // Both entries take 10 bytes: 3 + 1 + 2 + 1 + 3 for the first, 3 + 1 + 0 + 1 + 5 for the
    // second. An empty provider name is valid and does not make an entry partial.
    const Bytes full = {0x5D, 0x14, 'd', 'e', 'u', 0x02, 'P', 'D', 0x03, 'S', 'v', 'D',
                        'f', 'r', 'a', 0x00, 0x05, 0x05, 'S', 'v', 'c', 'F'};
    struct SEntry {
        std::string language;
        uint8_t providerLength;
        std::string provider;
        // The second entry says 5 for the four letters "SvcF", because the leading 0x05 is counted
        // but is not part of the text.
        uint8_t nameLength;
        std::string name;
    };
    struct {
        size_t payload;
        std::vector<SEntry> entries;
    } cases[] = {
        {20, {{"deu", 2, "PD", 3, "SvD"}, {"fra", 0, "", 5, "SvcF"}}},
        // Cut inside the second entry's service name, before its length byte, inside its code.
        {19, {{"deu", 2, "PD", 3, "SvD"}}},
        {14, {{"deu", 2, "PD", 3, "SvD"}}},
        {11, {{"deu", 2, "PD", 3, "SvD"}}},
        // Cut inside the first entry.
        {9, {}},
        {6, {}},
        {4, {}},
        {0, {}},
    };
    for (const auto& c : cases) {
        Bytes bytes = CutTo(full, c.payload);
        SCOPED_TRACE(Hex(bytes));
        CDescriptorLoop loop(bytes);
        const auto* d = loop.First<CMultilingualServiceNameDescriptor>();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->GetEntries().size(), c.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const CMultilingualServiceNameEntry* e = d->GetEntries()[i];
            EXPECT_STREQ(e->GetLanguageCode(), c.entries[i].language.c_str());
            EXPECT_EQ(e->GetServiceProviderNameLength(), c.entries[i].providerLength);
            EXPECT_EQ(e->GetServiceProviderName(), c.entries[i].provider);
            EXPECT_EQ(e->GetServiceNameLength(), c.entries[i].nameLength);
            EXPECT_EQ(e->GetServiceName(), c.entries[i].name);
        }
    }
}

TEST(MultilingualComponentDescriptor, ComponentTagThenTextDescriptions) {
    // One tag byte, then entries of 3 + 1 + 6 = 10 and 3 + 1 + 0 = 4 bytes, 15 in all. With 14 the
    // last length byte is missing, so the "ita" entry goes; with 15 it is whole although its text
    // is empty.
    const Bytes full = {0x5E, 0x0F, 0x12, 'e', 'n', 'g', 0x06, 'S', 't', 'e', 'r', 'e', 'o',
                        'i', 't', 'a', 0x00};
    struct {
        size_t payload;
        uint8_t componentTag;
        std::vector<SName> entries;
    } cases[] = {
        {15, 0x12, {{"eng", "Stereo"}, {"ita", ""}}},
        {14, 0x12, {{"eng", "Stereo"}}},
        {10, 0x12, {}},
        {1, 0x12, {}},
        {0, 0, {}},
    };
    for (const auto& c : cases) {
        Bytes bytes = CutTo(full, c.payload);
        SCOPED_TRACE(Hex(bytes));
        CDescriptorLoop loop(bytes);
        const auto* d = loop.First<CMultilingualComponentDescriptor>();
        ASSERT_NE(d, nullptr);
        // The tag is read on its own, so it survives when no entry does; only an empty payload
        // gives 0.
        EXPECT_EQ(d->GetComponentTag(), c.componentTag);
        ASSERT_EQ(d->GetEntries().size(), c.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_STREQ(d->GetEntries()[i]->GetLanguageCode(), c.entries[i].language.c_str());
            EXPECT_EQ(size_t{d->GetEntries()[i]->GetTextDescriptionLength()}, c.entries[i].name.size());
            EXPECT_EQ(d->GetEntries()[i]->GetTextDescription(), c.entries[i].name);
        }
    }
}

// Unlike the names above, 0x05 and 0x86 stay in the result here, and a zero byte does not end it.
TEST(ServiceIdentifierDescriptor, KeepsTheBytesAsTheyStand) {
    struct {
        Bytes bytes;
        // The literals are split before 'A' and 'B' because those letters are hex digits and would
        // be drawn into the escape. The row with a zero byte passes its size, 3, or the string
        // would stop after 0x05.
        std::string text;
    } cases[] = {
        {{0x71, 0x02, 0x86, 'A'}, std::string("\x86" "A")},
        {{0x71, 0x03, 0x05, 0x00, 'B'}, std::string("\x05\x00" "B", 3)},
        {{0x71, 0x00}, ""},
        {{0x71, 0x05, 'a', 'b'}, "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        const auto* d = loop.First<CServiceIdentifierDescriptor>();
        ASSERT_NE(d, nullptr);
        // Compares whole strings by size, so bytes after an embedded zero count too.
        EXPECT_EQ(d->GetTextualServiceIdentifier(), c.text);
    }
}

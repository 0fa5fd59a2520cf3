/*
 * Feeds hand-written descriptor bytes to the ATSC descriptor classes and checks the decoded
 * fields. A typical test builds a tag, length and payload, runs them through a CDescriptorLoop
 * with kAtscContext, fetches the object by class with First, then compares its getters with a case
 * table. Many tables mix well-formed input with input cut short. In those rows the count read from
 * the payload is kept as sent, while the list of decoded entries holds just those that fit whole.
 * The final test checks which class is built for a tag in the ATSC and DVB contexts.
 */
#include "atsc/AtscDescriptors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "atsc/Ac3AudioDescriptor.h"
#include "atsc/MultipleString.h"
#include "sections/DescriptorRows.h"
#include "tests/atsc/AtscTestBytes.h"
#include "tests/support/DescriptorTestSupport.h"

namespace {
// The news structure: eng, one segment "News!", 13 bytes.
const Bytes kNews = EnglishText("News!");
}  // namespace

TEST(CaptionServiceDescriptor, DecodesServices) {
    struct SService {
        std::string language;
        int digital, line21, number, easyReader, wide;
    };
    struct {
        Bytes bytes;
        // The count as the payload states it, which may exceed services.size(): the row with 0xE2
        // claims two services but has only three of the second one's six bytes, so the count is 2
        // and one service is listed.
        int count;
        std::vector<SService> services;
    } cases[] = {
        {{0x86, 0x07, 0xE1, 'e', 'n', 'g', 0xC1, 0xC0, 0xFF}, 1, {{"eng", 1, 0, 1, 1, 1}}},
        {{0x86, 0x07, 0xE1, 'e', 'n', 'g', 0x41, 0x00, 0xFF}, 1, {{"eng", 0, 1, 0, 0, 0}}},
        {{0x86, 0x01, 0xE0}, 0, {}},
        // Two services; the bits that do not apply to a service's kind stay 0.
        {{0x86, 0x0D, 0xC2, 'e', 'n', 'g', 0x7E, 0x3F, 0xFF, 's', 'p', 'a', 0xBE, 0x40, 0xFF},
         2,
         {{"eng", 0, 0, 0, 0, 0}, {"spa", 1, 0, 0x3E, 0, 1}}},
        // A count that runs past the descriptor keeps the services that fit whole.
        {{0x86, 0x0A, 0xE2, 'e', 'n', 'g', 0xC1, 0xC0, 0xFF, 's', 'p', 'a'}, 2, {{"eng", 1, 0, 1, 1, 1}}},
        {{0x86, 0x06, 0xE1, 'e', 'n', 'g', 0xC1, 0xC0}, 1, {}},
        // Cut by the end of the loop.
        {{0x86, 0x07, 0xE1, 'e', 'n', 'g', 0xC1, 0xC0}, 1, {}},
        {{0x86, 0x00}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes, kAtscContext);
        // First looks the descriptor up by class, so a null here means the tag did not build the
        // expected type. Even the rows with an empty or cut payload must yield an object.
        const auto* d = loop.First<CCaptionServiceDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetNumberOfServices(), c.count);
        // Fatal on purpose: the loop below indexes the decoded list by the size of the expected
        // one, so a shorter list would be read out of range.
        ASSERT_EQ(d->GetServices().size(), c.services.size());
        for (size_t i = 0; i < c.services.size(); ++i) {
            const CCaptionService* s = d->GetServices()[i];
            // The code is compared as a C string; EXPECT_EQ on character pointers would compare
            // addresses, not letters.
            EXPECT_STREQ(s->GetLanguageCode(), c.services[i].language.c_str());
            EXPECT_EQ(s->GetDigitalCc(), c.services[i].digital);
            EXPECT_EQ(s->GetLine21Field(), c.services[i].line21);
            EXPECT_EQ(s->GetCaptionServiceNumber(), c.services[i].number);
            EXPECT_EQ(s->GetEasyReader(), c.services[i].easyReader);
            EXPECT_EQ(s->GetWideAspectRatio(), c.services[i].wide);
        }
    }
}

// The regions vary in size, so the second is found only if the first was measured correctly. A
// region is its number, a dimension count, two bytes for each dimension, a description length and
// the description. The rating value sits in the low four bits of the second dimension byte, so
// 0xF3 gives 3.
TEST(ContentAdvisoryDescriptor, RegionsFollowEachOtherByTheirLength) {
    // Region 1: dimensions (0, 3) and (1, 2), no description: 7 bytes. Region 2 follows
    // with one dimension and the description "TV-G".
    const Bytes region1 = {0x01, 0x02, 0x00, 0xF3, 0x01, 0xF2, 0x00};
    // Twelve bytes: one for the string count, three for the language, one for the segment count,
    // three of segment header and four of text. Region 2 is therefore 5 + 12 = 17 bytes long.
    const Bytes tvg = EnglishText("TV-G");
    const Bytes region2 = Join({{0x02, 0x01, 0x00, 0xF4, static_cast<uint8_t>(tvg.size())}, tvg});
    // The byte buffer is a temporary that is gone after this statement, so the descriptors read
    // below must not depend on it.
    CDescriptorLoop loop(DescriptorOf(0x87, Join({{0xC2}, region1, region2})), kAtscContext);
    const auto* d = loop.First<CContentAdvisoryDescriptor>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetRatingRegionCount(), 2);
    ASSERT_EQ(d->GetRatingRegions().size(), 2u);

    const CRatingRegion* r1 = d->GetRatingRegions()[0];
    EXPECT_EQ(r1->GetRatingRegion(), 1);
    EXPECT_EQ(r1->GetRatedDimensions(), 2);
    ASSERT_EQ(r1->GetDimensions().size(), 2u);
    EXPECT_EQ(r1->GetDimensions()[0]->GetRatingDimensionJ(), 0);
    EXPECT_EQ(r1->GetDimensions()[0]->GetRatingValue(), 3);
    EXPECT_EQ(r1->GetDimensions()[1]->GetRatingDimensionJ(), 1);
    EXPECT_EQ(r1->GetDimensions()[1]->GetRatingValue(), 2);
    EXPECT_EQ(r1->GetRatingDescriptionLength(), 0);
    // A description length of 0 gives a null pointer, not an empty text object, so callers have to
    // test for null.
    EXPECT_EQ(r1->GetRatingDescriptionText(), nullptr);
    EXPECT_EQ(r1->GetLength(), 7);

    const CRatingRegion* r2 = d->GetRatingRegions()[1];
    EXPECT_EQ(r2->GetRatingRegion(), 2);
    ASSERT_EQ(r2->GetDimensions().size(), 1u);
    EXPECT_EQ(r2->GetDimensions()[0]->GetRatingValue(), 4);
    EXPECT_EQ(r2->GetRatingDescriptionLength(), tvg.size());
    ASSERT_NE(r2->GetRatingDescriptionText(), nullptr);
    EXPECT_EQ(r2->GetRatingDescriptionText()->GetText(), "TV-G");
    EXPECT_EQ(r2->GetLength(), 5 + tvg.size());
}

// A region that cannot be read whole is dropped and ends the list, while the regions before it
// stay. With three dimensions claimed, for example, six bytes are needed and only three are left,
// so just the first region remains.
TEST(ContentAdvisoryDescriptor, KeepsTheRegionsThatFitWhole) {
    // Region 1 with a single dimension of value 2 and no description: five bytes. The loop at the
    // end relies on these values, because the regions expected to survive are copies of this one.
    const Bytes region = {0x01, 0x01, 0x00, 0xF2, 0x00};
    struct {
        const char* name;
        Bytes payload;
        // The count is what the first payload byte claims in its low six bits; regions is how many
        // were decoded. An empty payload has no such byte and reads as 0.
        int count;
        size_t regions;
    } cases[] = {
        {"no regions", {0xC0}, 0, 0},
        {"count beyond the regions sent", Join({{0xC3}, region, region}), 3, 2},
        {"dimensions run past the descriptor", Join({{0xC2}, region, {0x01, 0x03, 0x00, 0xF2, 0x01}}), 2, 1},
        {"description runs past the descriptor", Join({{0xC2}, region, {0x01, 0x00, 0x08, 0x01, 'e'}}), 2, 1},
        {"length byte missing", Join({{0xC2}, region, {0x01, 0x01, 0x00, 0xF2}}), 2, 1},
        {"empty payload", {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDescriptorLoop loop(DescriptorOf(0x87, c.payload), kAtscContext);
        const auto* d = loop.First<CContentAdvisoryDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetRatingRegionCount(), c.count);
        ASSERT_EQ(d->GetRatingRegions().size(), c.regions);
        for (const CRatingRegion* r : d->GetRatingRegions()) {
            EXPECT_EQ(r->GetRatingRegion(), 1);
            EXPECT_EQ(r->GetLength(), 5);
        }
    }
}

// The description is bounded by its length byte: a structure whose counts claim more
// is cut there and does not read into the next region.
TEST(ContentAdvisoryDescriptor, DescriptionStaysInsideItsLength) {
    // Two strings claimed, the first needs 13 bytes, but the length allows only 6.
    const Bytes description = {0x02, 'e', 'n', 'g', 0x01, 0x00};
    // No dimensions, so the region has three bytes of its own and the six of the description,
    // which makes the length of 9 checked below.
    const Bytes region1 = Join({{0x01, 0x00, static_cast<uint8_t>(description.size())}, description});
    const Bytes region2 = Join({{0x02, 0x00, static_cast<uint8_t>(kNews.size())}, kNews});
    CDescriptorLoop loop(DescriptorOf(0x87, Join({{0xC2}, region1, region2})), kAtscContext);
    const auto* d = loop.First<CContentAdvisoryDescriptor>();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->GetRatingRegions().size(), 2u);
    ASSERT_NE(d->GetRatingRegions()[0]->GetRatingDescriptionText(), nullptr);
    // The text object exists because the length byte is not 0, but its only segment header is cut,
    // so there is nothing to show. Compare the null pointer for a length of 0.
    EXPECT_EQ(d->GetRatingRegions()[0]->GetRatingDescriptionText()->GetText(), "");
    EXPECT_EQ(d->GetRatingRegions()[0]->GetLength(), 9);
    // Region 2 starts at the byte after the description. Had the first text read on for its
    // missing bytes, this number and the text after it would be wrong.
    EXPECT_EQ(d->GetRatingRegions()[1]->GetRatingRegion(), 2);
    EXPECT_EQ(TextOf(d->GetRatingRegions()[1]->GetRatingDescriptionText()), "News!");
}

// PIDs take the low 13 bits of two bytes: 0xE1 0x00 gives 0x100 and 0xFF 0xFF gives 0x1FFF. An
// element takes six bytes: stream type, PID and language. The last row holds half a PCR PID, and
// the result is 0, not a value made from the one byte present.
TEST(ServiceLocationDescriptor, DecodesElements) {
    struct SElement {
        uint8_t streamType;
        uint16_t pid;
        std::string language;
    };
    struct {
        Bytes bytes;
        uint16_t pcrPid;
        int count;
        std::vector<SElement> elements;
    } cases[] = {
        {{0xA1, 0x09, 0xE1, 0x00, 0x01, 0x02, 0xE0, 0x31, 'e', 'n', 'g'}, 0x100, 1, {{0x02, 0x31, "eng"}}},
        {{0xA1, 0x0F, 0xFF, 0xFF, 0x02, 0x02, 0xE0, 0x31, 0, 0, 0, 0x81, 0xFF, 0xFF, 'e', 'n', 'g'},
         0x1FFF,
         2,
         {{0x02, 0x31, std::string(3, '\0')}, {0x81, 0x1FFF, "eng"}}},
        {{0xA1, 0x03, 0xE0, 0x41, 0x00}, 0x41, 0, {}},
        // Elements beyond the descriptor are not read.
        {{0xA1, 0x0D, 0xE1, 0x00, 0x02, 0x02, 0xE0, 0x31, 'e', 'n', 'g', 0x81, 0xE0, 0x34, 'e'}, 0x100, 2,
         {{0x02, 0x31, "eng"}}},
        {{0xA1, 0x01, 0xE1}, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes, kAtscContext);
        const auto* d = loop.First<CServiceLocationDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetPcrPid(), c.pcrPid);
        EXPECT_EQ(d->GetNumberElements(), c.count);
        ASSERT_EQ(d->GetElements().size(), c.elements.size());
        for (size_t i = 0; i < c.elements.size(); ++i) {
            EXPECT_EQ(d->GetElements()[i]->GetStreamType(), c.elements[i].streamType);
            EXPECT_EQ(d->GetElements()[i]->GetElementaryPid(), c.elements[i].pid);
            // Compared as a std::string of full length, since one row expects a language of three
            // zero bytes, which a C string comparison would take for an empty one.
            EXPECT_EQ(d->GetElements()[i]->GetLanguageCode(), c.elements[i].language);
        }
    }
}

// A service takes five bytes. In FC 1E F0 1C 01 the low ten bits of the first pair give a shift of
// 30. The low four bits of F0 and the top six of 1C form the major number 7, and the low two bits
// of 1C with 01 form the minor number 1. The row of 0xFF bytes shows that the reserved bits are
// masked off, as each field stops at 0x3FF.
TEST(AtscTimeShiftedServiceDescriptor, DecodesServices) {
    struct SService {
        uint16_t shift, major, minor;
    };
    struct {
        Bytes bytes;
        int count;
        std::vector<SService> services;
    } cases[] = {
        {{0xA2, 0x06, 0xE1, 0xFC, 0x1E, 0xF0, 0x1C, 0x01}, 1, {{30, 7, 1}}},
        {{0xA2, 0x0B, 0xE2, 0xFC, 0x1E, 0xF0, 0x1C, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         2,
         {{30, 7, 1}, {0x3FF, 0x3FF, 0x3FF}}},
        {{0xA2, 0x01, 0xE0}, 0, {}},
        // A service cut by the descriptor's end is not read.
        {{0xA2, 0x09, 0xE2, 0xFC, 0x1E, 0xF0, 0x1C, 0x01, 0xFF, 0xFF, 0xFF}, 2, {{30, 7, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes, kAtscContext);
        const auto* d = loop.First<CAtscTimeShiftedServiceDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetNumberOfServices(), c.count);
        ASSERT_EQ(d->GetServices().size(), c.services.size());
        for (size_t i = 0; i < c.services.size(); ++i) {
            EXPECT_EQ(d->GetServices()[i]->GetTimeShift(), c.services[i].shift);
            EXPECT_EQ(d->GetServices()[i]->GetMajorChannelNumber(), c.services[i].major);
            EXPECT_EQ(d->GetServices()[i]->GetMinorChannelNumber(), c.services[i].minor);
        }
    }
}

namespace {
// The text of each text-carrying descriptor: null (absent) or its display text.
struct STextCase {
    const char* name;
    Bytes bytes;
    // Kept apart from text because TextOf gives "" both for a null pointer and for a structure
    // that was cut before its first whole segment.
    bool present;
    std::string text;
};

// Lets one table cover four classes whose text getters have different names. The pointer must not
// be null: no cast would match, and typeid on a null polymorphic object throws.
const CMultipleString* TextOfDescriptor(const CDescriptor* d) {
    if (auto* e = dynamic_cast<const CExtendedChannelNameDescriptor*>(d)) return e->GetLongChannelNameText();
    if (auto* c = dynamic_cast<const CComponentNameDescriptor*>(d)) return c->GetComponentNameString();
    if (auto* a = dynamic_cast<const CDccDepartingRequestDescriptor*>(d)) return a->GetDccDepartingRequestText();
    if (auto* b = dynamic_cast<const CDccArrivingRequestDescriptor*>(d)) return b->GetDccArrivingRequestText();
    // Records a failure without stopping, so an unexpected class is reported by name and cannot
    // pass as a descriptor whose text is merely absent.
    ADD_FAILURE() << "not a text descriptor: " << typeid(*d).name();
    return nullptr;
}
}  // namespace

// The text is limited by the smaller of its own length field and the bytes the descriptor really
// has. A claim of 0x20 with 13 bytes present still gives "News!". A claim of 9 leaves eight bytes
// of headers and one of the five letters, so the segment is dropped and the text is empty.
TEST(AtscTextDescriptors, TextsAreBoundedByTheirLength) {
    const STextCase cases[] = {
        {"channel name", DescriptorOf(0xA0, kNews), true, "News!"},
        {"empty channel name", {0xA0, 0x00}, false, ""},
        {"component name", DescriptorOf(0xA3, kNews), true, "News!"},
        {"empty component name", {0xA3, 0x00}, false, ""},
        {"departing request", DescriptorOf(0xA8, Join({{0x01, static_cast<uint8_t>(kNews.size())}, kNews})), true,
         "News!"},
        {"departing request without text", {0xA8, 0x02, 0x01, 0x00}, false, ""},
        {"arriving request", DescriptorOf(0xA9, Join({{0x02, static_cast<uint8_t>(kNews.size())}, kNews})), true,
         "News!"},
        {"arriving request without text", {0xA9, 0x02, 0x01, 0x00}, false, ""},
        // Two strings, the second running past the descriptor: the first is kept.
        {"name cut by the descriptor",
         DescriptorOf(0xA0, {0x02, 'e', 'n', 'g', 0x01, 0x00, 0x00, 0x02, 'H', 'i', 's', 'p', 'a', 0x01, 0x00, 0x00, 0x04,
                           'H'}),
         true, "Hi"},
        // The text length claims more than the descriptor holds: cut at its end.
        {"request text past the descriptor",
         Join({{0xA8, static_cast<uint8_t>(2 + kNews.size()), 0x01, 0x20}, kNews}), true, "News!"},
        // The text length is shorter than the structure: it bounds the structure.
        {"request text shorter than its structure", DescriptorOf(0xA9, Join({{0x01, 0x09}, kNews})), true, ""},
        // The descriptor's own length runs past the loop.
        {"name cut by the loop", Join({{0xA3, 0x20}, kNews}), true, "News!"},
    };
    for (const STextCase& c : cases) {
        SCOPED_TRACE(c.name);
        CDescriptorLoop loop(c.bytes, kAtscContext);
        // Exactly one descriptor must come out, even when its length byte runs past the loop; the
        // next line takes element 0.
        ASSERT_EQ(loop.Descriptors().size(), 1u);
        const CMultipleString* text = TextOfDescriptor(loop.Descriptors()[0]);
        EXPECT_EQ(text != nullptr, c.present);
        EXPECT_EQ(TextOf(text), c.text);
    }
}

TEST(AtscTextDescriptors, DccRequestFields) {
    const Bytes departing = {0xA8, 0x02, 0x01, 0x00};
    CDescriptorLoop a(departing, kAtscContext);
    const auto* d = a.First<CDccDepartingRequestDescriptor>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetDccDepartingRequestType(), 1);
    // A zero length is a valid request: the type is still decoded and only the text is missing.
    EXPECT_EQ(d->GetDccDepartingRequestTextLength(), 0);

    const Bytes arriving = DescriptorOf(0xA9, Join({{0x02, static_cast<uint8_t>(kNews.size())}, kNews}));
    CDescriptorLoop b(arriving, kAtscContext);
    const auto* r = b.First<CDccArrivingRequestDescriptor>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetDccArrivingRequestType(), 2);
    EXPECT_EQ(r->GetDccArrivingRequestTextLength(), kNews.size());
    ASSERT_NE(r->GetDccArrivingRequestText(), nullptr);
    ASSERT_EQ(r->GetDccArrivingRequestText()->GetStrings().size(), 1u);
    EXPECT_EQ(r->GetDccArrivingRequestText()->GetStrings()[0]->GetIso639LanguageCode(), "eng");
}

// The payload is kept as raw bytes. When the length byte claims five but two are present, those
// two are kept, without padding.
TEST(RedistributionControlDescriptor, KeepsThePayloadBytes) {
    struct {
        Bytes bytes;
        Bytes information;
    } cases[] = {
        {{0xAA, 0x00}, {}},
        {{0xAA, 0x03, 0x01, 0x00, 0xFF}, {0x01, 0x00, 0xFF}},
        {{0xAA, 0x05, 0x01, 0x02}, {0x01, 0x02}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes, kAtscContext);
        const auto* d = loop.First<CRedistributionControlDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetRcInformation(), c.information);
    }
}

// The length reported is the one in the header, not the number of bytes found: the last input says
// 9 and carries a single payload byte.
TEST(AtscStuffingDescriptor, KeepsTagAndLength) {
    for (const Bytes& bytes : {Bytes{0x80, 0x00}, Bytes{0x80, 0x03, 0xFF, 0xFF, 0xFF}, Bytes{0x80, 0x09, 0xFF}}) {
        SCOPED_TRACE(Hex(bytes));
        CDescriptorLoop loop(bytes, kAtscContext);
        const auto* d = loop.First<CAtscStuffingDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetTag(), 0x80);
        EXPECT_EQ(d->GetLength(), bytes[1]);
    }
}

// Every ATSC tag builds its class in the ATSC context and a generic descriptor that keeps
// tag and length in the DVB context, whose map does not name it.
TEST(AtscDescriptorFactory, AtscTagsBelongToTheAtscContextOnly) {
    // Runs over the table itself, so a row added to g_atscRows is checked here without a change to
    // the test.
    for (const SDescriptorRow& row : g_atscRows) {
        // The cast to int matters: a uint8_t would be streamed as a character, not as a number.
        SCOPED_TRACE(testing::Message() << "tag 0x" << std::hex << int(row.tag));
        const Bytes bytes = {row.tag, 0x03, 0x01, 0x00, 0x00};
        CDescriptorLoop atsc(bytes, kAtscContext);
        ASSERT_EQ(atsc.Descriptors().size(), 1u);
        const CDescriptor& inAtsc = *atsc.Descriptors()[0];
        // Applied to a reference to a polymorphic object, typeid gives the class really built. An
        // exact match is needed, since a dynamic_cast to CDescriptor would accept the derived
        // classes too.
        EXPECT_EQ(typeid(inAtsc), *row.type);
        CDescriptorLoop dvb(bytes, kDvbContext);
        ASSERT_EQ(dvb.Descriptors().size(), 1u);
        const CDescriptor& inDvb = *dvb.Descriptors()[0];
        EXPECT_EQ(typeid(inDvb), typeid(CDescriptor));
        EXPECT_EQ(dvb.Descriptors()[0]->GetTag(), row.tag);
        EXPECT_EQ(dvb.Descriptors()[0]->GetLength(), 3);
    }
    // Neighbouring tags that the ATSC context leaves unmapped.
    for (uint8_t tag : {0x82, 0x84, 0x85, 0x88, 0xA4, 0xA7, 0xAB}) {
        CDescriptorLoop atsc(Bytes{tag, 0x00}, kAtscContext);
        ASSERT_EQ(atsc.Descriptors().size(), 1u);
        const CDescriptor& unmapped = *atsc.Descriptors()[0];
        // An unmapped tag still yields a descriptor, of the base class itself, so unknown data in
        // a loop is not lost.
        EXPECT_EQ(typeid(unmapped), typeid(CDescriptor)) << int(tag);
    }
}

/*
 * Checks descriptors made mostly of fixed-size numbers: service and channel lists, linkage,
 * references, moves, country and CA lists, and time offsets. Bytes are parsed by a
 * CDescriptorLoop, the descriptor is fetched by class, and its fields are compared with values
 * worked out by hand. Numbers of several bytes are sent high byte first. A lone field that is not
 * there whole reads 0, and a list drops a partial entry at its end. Whichever comes first, the
 * declared length or the end of the loop, decides what is there.
 */
#include "dvb/NetworkServiceDescriptors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/DescriptorTestSupport.h"

namespace {
// An entry is a two-byte id and a type byte, so 9 payload bytes give 3 entries and 5 give 1. The
// last row declares 6 bytes, enough for two, but the loop ends after 5 and only one is kept.
TEST(ServiceListDescriptor, KeepsWholeEntriesInOrder) {
    struct SEntry {
        uint16_t serviceId;
        uint8_t serviceType;
    };
    struct {
        Bytes bytes;
        std::vector<SEntry> entries;
    } cases[] = {
        {{0x41, 0x09, 0x05, 0x7F, 0x01, 0x05, 0x90, 0x01, 0x05, 0xD7, 0x83},
         {{0x057F, 0x01}, {0x0590, 0x01}, {0x05D7, 0x83}}},
        {{0x41, 0x03, 0x34, 0xBC, 0x19}, {{0x34BC, 0x19}}},
        {{0x41, 0x00}, {}},
        // A partial entry at the end is dropped.
        {{0x41, 0x05, 0x34, 0xBC, 0x19, 0x12, 0x34}, {{0x34BC, 0x19}}},
        {{0x41, 0x02, 0x34, 0xBC}, {}},
        {{0x41, 0x06, 0x34, 0xBC, 0x19, 0x12, 0x34}, {{0x34BC, 0x19}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        const auto* d = loop.First<CServiceListDescriptor>();
        ASSERT_NE(d, nullptr);
        // Fatal, so that a list of the wrong size is never indexed below.
        ASSERT_EQ(d->GetEntries().size(), c.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(d->GetEntries()[i].GetServiceId(), c.entries[i].serviceId);
            EXPECT_EQ(d->GetEntries()[i].GetServiceType(), c.entries[i].serviceType);
        }
    }
}

// The same in both contexts that map the tag.
TEST(LogicalChannelDescriptor, DecodesEntriesInBothContexts) {
    // An entry has four bytes: the id, then a 16-bit word with the visible flag in the top bit and
    // the channel number in the low ten. 0xFC01 gives 1 and 1; 0x7FE8 gives 0 and 0x3E8 = 1000.
    // The five bits between are ignored, and 1023 is the largest number that fits.
    struct SEntry {
        uint16_t serviceId;
        uint8_t visible;
        uint16_t lcn;
    };
    struct {
        Bytes bytes;
        std::vector<SEntry> entries;
    } cases[] = {
        // Visible with reserved bits set, LCN 1; not visible with reserved bits set, LCN 1000.
        {{0x83, 0x08, 0x10, 0x01, 0xFC, 0x01, 0x10, 0x02, 0x7F, 0xE8}, {{0x1001, 1, 1}, {0x1002, 0, 1000}}},
        {{0x83, 0x04, 0xFF, 0xFF, 0x83, 0xFF}, {{0xFFFF, 1, 1023}}},
        {{0x83, 0x04, 0x00, 0x05, 0x00, 0x00}, {{0x0005, 0, 0}}},
        {{0x83, 0x00}, {}},
        // A partial entry is dropped.
        {{0x83, 0x07, 0x10, 0x01, 0xFC, 0x01, 0x10, 0x02, 0x7F}, {{0x1001, 1, 1}}},
        {{0x83, 0x08, 0x10, 0x01, 0xFC, 0x01, 0x10, 0x02}, {{0x1001, 1, 1}}},
        {{0x83, 0x03, 0x10, 0x01, 0xFC}, {}},
    };
    for (const auto& c : cases) {
        for (int context : {kDvbContext, kAtscContext}) {
            // The bytes are the same in both passes, so the trace adds the context to tell a
            // failure in one from the other.
            SCOPED_TRACE(testing::Message() << Hex(c.bytes) << " context " << context);
            CDescriptorLoop loop(c.bytes, context);
            const auto* d = loop.First<CLogicalChannelDescriptor>();
            ASSERT_NE(d, nullptr);
            ASSERT_EQ(d->GetEntries().size(), c.entries.size());
            for (size_t i = 0; i < c.entries.size(); ++i) {
                EXPECT_EQ(d->GetEntries()[i].GetServiceId(), c.entries[i].serviceId);
                EXPECT_EQ(d->GetEntries()[i].GetVisibleServiceFlag(), c.entries[i].visible);
                EXPECT_EQ(d->GetEntries()[i].GetLogicalChannelNumber(), c.entries[i].lcn);
            }
        }
    }
}

// After three 16-bit ids and the type, the layout depends on the type. Type 0x08 adds a byte that
// decides which of two further ids follow; with other types the private data begin at once. The
// rows walk through the combinations, then cut the input at several points.
TEST(LinkageDescriptor, ReadsHandOverFieldsOnlyForTheirTypeAndKeepsTheRest) {
    struct {
        Bytes bytes;
        uint16_t tsid, onid, sid;
        // For type 0x08, handOver is the high four bits and origin the lowest bit of one byte.
        // 0x1E gives 1 and 0, so the reserved bits between are ignored; 0x31 gives 3 and 1.
        uint8_t type, handOver, origin;
        // Each is present independently of the other and 0 when absent: networkId depends on the
        // hand-over type, initialServiceId on an origin of 0. Reading one that is not there would
        // shift the private data by two bytes.
        uint16_t networkId, initialServiceId;
        // What is left once the fields for that type are read. In the row cut after 0x10 0x30, the
        // single byte belongs to an incomplete network id and must not turn up here.
        Bytes privateData;
    } cases[] = {
        // Type 0x09, len 10: the private data are bytes 9 to 11.
        {{0x4A, 0x0A, 0x16, 0xA8, 0xFB, 0xFF, 0x0E, 0x70, 0x09, 0x01, 0x02, 0x03},
         0x16A8, 0xFBFF, 0x0E70, 0x09, 0, 0, 0, 0, {0x01, 0x02, 0x03}},
        // A type other than 0x08 reads no hand-over byte, whatever its value.
        {{0x4A, 0x08, 0x19, 0x00, 0xFB, 0xFF, 0x2B, 0x39, 0x9D, 0x1E},
         0x1900, 0xFBFF, 0x2B39, 0x9D, 0, 0, 0, 0, {0x1E}},
        {{0x4A, 0x07, 0x16, 0xA8, 0xFB, 0xFF, 0x0E, 0x70, 0x90}, 0x16A8, 0xFBFF, 0x0E70, 0x90, 0, 0, 0, 0, {}},
        // Type 0x08, hand_over_type 1, origin_type 0, len 14: network_id, initial_service_id
        // and two private bytes (14 and 15).
        {{0x4A, 0x0E, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x08, 0x1E, 0x30, 0x01, 0x00, 0x44, 0xAA, 0xBB},
         1, 2, 3, 0x08, 1, 0, 0x3001, 0x0044, {0xAA, 0xBB}},
        // hand_over_type 3, origin_type 1: network_id only.
        {{0x4A, 0x0A, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x08, 0x31, 0x30, 0x01}, 1, 2, 3, 0x08, 3, 1, 0x3001, 0, {}},
        // hand_over_type 0, origin_type 0: initial_service_id only.
        {{0x4A, 0x0B, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x08, 0x00, 0x00, 0x44, 0xCC},
         1, 2, 3, 0x08, 0, 0, 0, 0x0044, {0xCC}},
        // hand_over_type 4 (reserved), origin_type 1: neither.
        {{0x4A, 0x0A, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x08, 0x41, 0xDD, 0xEE},
         1, 2, 3, 0x08, 4, 1, 0, 0, {0xDD, 0xEE}},
        // Type 0x08 cut inside its fields: what is not there whole reads 0, no private data.
        {{0x4A, 0x09, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x08, 0x10, 0x30}, 1, 2, 3, 0x08, 1, 0, 0, 0, {}},
        {{0x4A, 0x07, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x08}, 1, 2, 3, 0x08, 0, 0, 0, 0, {}},
        {{0x4A, 0x05, 0x00, 0x01, 0x00, 0x02, 0x00}, 1, 2, 0, 0, 0, 0, 0, 0, {}},
        {{0x4A, 0x00}, 0, 0, 0, 0, 0, 0, 0, 0, {}},
        // The length runs past the loop: private data up to the loop's end.
        {{0x4A, 0x0C, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x09, 0x01}, 1, 2, 3, 0x09, 0, 0, 0, 0, {0x01}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        const auto* d = loop.First<CLinkageDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetTransportStreamId(), c.tsid);
        EXPECT_EQ(d->GetOriginalNetworkId(), c.onid);
        EXPECT_EQ(d->GetServiceId(), c.sid);
        EXPECT_EQ(d->GetLinkageType(), c.type);
        EXPECT_EQ(d->GetHandOverType(), c.handOver);
        EXPECT_EQ(d->GetOriginType(), c.origin);
        EXPECT_EQ(d->GetNetworkId(), c.networkId);
        EXPECT_EQ(d->GetInitialServiceId(), c.initialServiceId);
        EXPECT_EQ(d->GetPrivateDataBytes(), c.privateData);
    }
}

TEST(NvodReferenceDescriptor, KeepsWholeEntriesInOrder) {
    // Length 0x10 is 16 bytes: two entries of three 16-bit ids, 6 + 6, and 4 bytes over.
    Bytes bytes{0x4B, 0x10, 0x1B, 0x58, 0x01, 0x3E, 0x02, 0xC4, 0x31, 0x38, 0x01, 0x3E, 0x06, 0xB0,
                0x12, 0x34, 0x56, 0x78};
    CDescriptorLoop loop(bytes);
    const auto* d = loop.First<CNvodReferenceDescriptor>();
    ASSERT_NE(d, nullptr);
    // The last four bytes are no whole entry.
    ASSERT_EQ(d->GetEntries().size(), 2u);
    EXPECT_EQ(d->GetEntries()[0].GetTransportStreamId(), 0x1B58);
    EXPECT_EQ(d->GetEntries()[0].GetOriginalNetworkId(), 0x013E);
    EXPECT_EQ(d->GetEntries()[0].GetServiceId(), 0x02C4);
    EXPECT_EQ(d->GetEntries()[1].GetTransportStreamId(), 0x3138);
    EXPECT_EQ(d->GetEntries()[1].GetServiceId(), 0x06B0);
}

// Descriptors of one to three fixed fields: every field that is there whole.
TEST(FixedFieldDescriptors, ReadTheirFieldsAndZeroWhatIsMissing) {
    struct {
        Bytes bytes;
        // The fields in the order sent, widened to 32 bits so that one table serves three
        // descriptor classes.
        std::vector<uint32_t> fields;
    } cases[] = {
        {{0x4C, 0x02, 0x0B, 0xEF}, {0x0BEF}},
        {{0x4C, 0x01, 0x0B}, {0}},
        {{0x5F, 0x04, 0x00, 0x00, 0x00, 0x02}, {2}},
        {{0x5F, 0x04, 0x4F, 0x54, 0x56, 0x00}, {0x4F545600}},
        {{0x5F, 0x03, 0x00, 0x00, 0x60}, {0}},
        {{0x5F, 0x04, 0x00, 0x00, 0x60}, {0}},
        {{0x60, 0x06, 0x01, 0x3E, 0x1B, 0x58, 0x02, 0xC4}, {0x013E, 0x1B58, 0x02C4}},
        {{0x60, 0x05, 0x01, 0x3E, 0x1B, 0x58, 0x02}, {0x013E, 0x1B58, 0}},
        {{0x60, 0x00}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        std::vector<uint32_t> fields;
        // First gives null when the loop has no descriptor of that class, so the chain finds the
        // class that was decoded. If none matches, fields stays empty and the comparison fails,
        // because no row expects an empty list.
        if (const auto* ts = loop.First<CTimeShiftedServiceDescriptor>()) {
            fields = {ts->GetReferenceServiceId()};
        } else if (const auto* pds = loop.First<CPrivateDataSpecifierDescriptor>()) {
            fields = {pds->GetPrivateDataSpecifier()};
        } else if (const auto* move = loop.First<CServiceMoveDescriptor>()) {
            fields = {move->GetNewOriginalNetworkId(), move->GetNewTransportStreamId(), move->GetNewServiceId()};
        }
        // Rows with a partial field expect 0, not the number formed by the bytes present: 0x00
        // 0x00 0x60 in a four-byte field must not read as 0x60.
        EXPECT_EQ(fields, c.fields);
    }
}

// Country codes and CA system ids: lists of fixed-size values, partial values dropped.
TEST(ValueListDescriptors, KeepWholeValuesInOrder) {
    // The first byte holds the flag in its top bit, with the other seven ignored: 0xFF gives 1,
    // 0x7F gives 0. Three-letter codes follow, so a length of 6 leaves 5 bytes for them, one code
    // and two letters that are dropped.
    struct {
        Bytes bytes;
        uint8_t flag;
        std::vector<std::string> countries;
    } countryCases[] = {
        {{0x49, 0x04, 0xFF, 'I', 'T', 'A'}, 1, {"ITA"}},
        {{0x49, 0x07, 0x7F, 'D', 'E', 'U', 'A', 'U', 'T'}, 0, {"DEU", "AUT"}},
        {{0x49, 0x06, 0x80, 'D', 'E', 'U', 'A', 'U'}, 1, {"DEU"}},
        {{0x49, 0x07, 0x80, 'D', 'E', 'U', 'A', 'U'}, 1, {"DEU"}},
        {{0x49, 0x01, 0x80}, 1, {}},
        {{0x49, 0x00}, 0, {}},
    };
    for (const auto& c : countryCases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        const auto* d = loop.First<CCountryAvailabilityDescriptor>();
        ASSERT_NE(d, nullptr);
        // The flag does not depend on the list: 0x80 alone gives 1 with no countries.
        EXPECT_EQ(d->GetCountryAvailabilityFlag(), c.flag);
        // Copied into strings so that contents are compared and the expected list can be written
        // as plain literals.
        EXPECT_EQ(std::vector<std::string>(d->GetCountryCodes().begin(), d->GetCountryCodes().end()), c.countries);
    }

    // Ids are two bytes, so 3 payload bytes give one id, whether the declared length or the loop's
    // end makes the cut.
    struct {
        Bytes bytes;
        std::vector<uint16_t> ids;
    } caCases[] = {
        {{0x53, 0x04, 0x09, 0x19, 0x09, 0x3B}, {0x0919, 0x093B}},
        {{0x53, 0x03, 0x09, 0x19, 0x09}, {0x0919}},
        {{0x53, 0x04, 0x09, 0x19, 0x09}, {0x0919}},
        {{0x53, 0x00}, {}},
    };
    for (const auto& c : caCases) {
        SCOPED_TRACE(Hex(c.bytes));
        CDescriptorLoop loop(c.bytes);
        const auto* d = loop.First<CCaIdentifierDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetCaSystemIds(), c.ids);
    }
}

TEST(LocalTimeOffsetDescriptor, KeepsWholeRecordsInOrder) {
    // Two regions, then four bytes of a third.
    Bytes bytes{0x58, 0x1E,
                'D', 'E', 'U', 0x06, 0x01, 0x00, 0xC0, 0x79, 0x12, 0x45, 0x00, 0x02, 0x00,
                'P', 'R', 'T', 0x0B, 0x00, 0x30, 0xE2, 0x84, 0x01, 0x00, 0x00, 0x01, 0x30,
                'E', 'S', 'P', 0x00};
    // A record takes 13 bytes: code 3, region and polarity 1, offset 2, time of change 5, next
    // offset 2. The length 0x1E is 30 = 13 + 13 + 4.
    CDescriptorLoop loop(bytes);
    const auto* d = loop.First<CLocalTimeOffsetDescriptor>();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->GetEntries().size(), 2u);

    const CLocalTimeOffsetEntry& deu = d->GetEntries()[0];
    EXPECT_STREQ(deu.GetCountryCode(), "DEU");
    // Region is the high six bits and polarity the lowest bit of one byte. 0x06 gives 1 and 0, and
    // 0x0B below gives 2 and 1; the bit between is set in both and ignored.
    EXPECT_EQ(deu.GetCountryRegionId(), 1);
    EXPECT_EQ(deu.GetLocalTimeOffsetPolarity(), 0);
    // The offset keeps its packed digits: 0x0100 stands for 01:00 and is not turned into minutes.
    EXPECT_EQ(deu.GetLocalTimeOffset(), 0x0100);
    EXPECT_EQ(deu.GetTimeOfChangeMjd(), 0xC079);
    EXPECT_EQ(deu.GetTimeOfChangeBcd(), 0x124500u);
    EXPECT_EQ(deu.GetNextTimeOffset(), 0x0200);
    // Joins the two raw parts checked above. Day number 0xC079 is 49273, which is 13 October 1993,
    // and the digits 0x124500 are 12:45:00.
    const CMjdUtcTime change = deu.GetTimeOfChange();
    EXPECT_EQ(change.GetYear(), 1993);
    EXPECT_EQ(change.GetMonth(), 10);
    EXPECT_EQ(change.GetDay(), 13);
    EXPECT_EQ(change.GetHours(), 12);
    EXPECT_EQ(change.GetMinutes(), 45);

    // Differs from the first record in region, polarity and times, so reading at a wrong 13-byte
    // step would show.
    const CLocalTimeOffsetEntry& prt = d->GetEntries()[1];
    EXPECT_STREQ(prt.GetCountryCode(), "PRT");
    EXPECT_EQ(prt.GetCountryRegionId(), 2);
    EXPECT_EQ(prt.GetLocalTimeOffsetPolarity(), 1);
    EXPECT_EQ(prt.GetLocalTimeOffset(), 0x0030);
    EXPECT_EQ(prt.GetTimeOfChangeMjd(), 0xE284);
    EXPECT_EQ(prt.GetTimeOfChangeBcd(), 0x010000u);
    EXPECT_EQ(prt.GetNextTimeOffset(), 0x0130);

    // A length short of the second record keeps the first only.
    Bytes shorter(bytes.begin(), bytes.begin() + 2 + 13 + 12);
    // 25 is 13 + 12, one byte short of two records. The length is set to match the shortened
    // array, so here the descriptor's own length makes the cut, not the end of the loop.
    shorter[1] = 25;
    CDescriptorLoop cut(shorter);
    ASSERT_NE(cut.First<CLocalTimeOffsetDescriptor>(), nullptr);
    EXPECT_EQ(cut.First<CLocalTimeOffsetDescriptor>()->GetEntries().size(), 1u);
}
}  // namespace

// Every DVB section class on buffers that hold exactly section_length + 3 bytes, of every
// short length and with loop lengths at their largest: nothing is read outside (the
// sanitizer build reports any read past the buffer) and no entry is made of a partial one.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dvb/BatSection.h"
#include "dvb/CaMessageSection.h"
#include "dvb/EitSection.h"
#include "dvb/NitSection.h"
#include "dvb/SdtSection.h"
#include "dvb/SitSection.h"
#include "dvb/StuffingSection.h"
#include "dvb/TdtSection.h"
#include "dvb/TotSection.h"

namespace {
struct SClassCase {
    const char* name;
    uint8_t tableId;
    // Builds the object and returns its number of entries (0 for classes without any).
    std::function<size_t(const uint8_t*)> decode;
};

const SClassCase kCases[] = {
    {"SDT", 0x42, [](const uint8_t* p) { return CSdtSection(p).GetServices().size(); }},
    {"EIT", 0x4E, [](const uint8_t* p) { return CEitSection(p).GetEvents().size(); }},
    {"NIT", 0x40, [](const uint8_t* p) { return CNitSection(p).GetTransportStreams().size(); }},
    {"BAT", 0x4A, [](const uint8_t* p) { return CBatSection(p).GetTransportStreams().size(); }},
    {"SIT", 0x7F, [](const uint8_t* p) { return CSitSection(p).GetServices().size(); }},
    {"TDT", 0x70, [](const uint8_t* p) { return static_cast<size_t>(CTdtSection(p).GetUtcTimeBcd() >> 24); }},
    {"TOT", 0x73, [](const uint8_t* p) { return CTotSection(p).GetDescriptors().size(); }},
    {"ST", 0x72, [](const uint8_t* p) { return CStuffingSection(p).GetPayload().size(); }},
    {"CA", 0x80, [](const uint8_t* p) { return CCaMessageSection(p).GetPayload().size(); }},
};

// The section's bytes, each one its own heap block so that a read past it is reported.
std::unique_ptr<uint8_t[]> SectionOf(uint8_t tableId, uint16_t sectionLength, uint8_t fill) {
    auto bytes = std::make_unique<uint8_t[]>(3u + sectionLength);
    bytes[0] = tableId;
    bytes[1] = static_cast<uint8_t>(0xF0 | (sectionLength >> 8));
    bytes[2] = static_cast<uint8_t>(sectionLength);
    for (uint16_t i = 0; i < sectionLength; ++i) bytes[3u + i] = fill;
    return bytes;
}
}  // namespace

TEST(DvbSectionBounds, EveryClassStaysInsideShortAndFullSections) {
    for (const SClassCase& c : kCases) {
        for (uint8_t fill : {0x00, 0xFF, 0x0F}) {
            for (uint16_t length = 0; length <= 40; ++length) {
                SCOPED_TRACE(::testing::Message() << c.name << " fill " << int(fill) << " section_length " << length);
                auto bytes = SectionOf(c.tableId, length, fill);
                c.decode(bytes.get());
            }
        }
    }
}

TEST(DvbSectionBounds, EntriesAreNeverMadeOfTheCrc) {
    // All-zero bodies hold entries with empty loops; count exactly the whole entries
    // that fit between the fixed fields and the CRC_32.
    struct SEntryCase {
        const char* name;
        uint8_t tableId;
        size_t fixed;  // bytes 8 up to the first entry, for a zero-length first loop
        size_t entry;  // fixed bytes of one entry
    };
    const SEntryCase entries[] = {
        {"SDT", 0x42, 3, 5}, {"EIT", 0x4E, 6, 12}, {"NIT", 0x40, 4, 6}, {"BAT", 0x4A, 4, 6}, {"SIT", 0x7F, 2, 4}};
    for (const SEntryCase& e : entries) {
        const SClassCase* c = nullptr;
        for (const SClassCase& k : kCases)
            if (k.tableId == e.tableId) c = &k;
        ASSERT_NE(c, nullptr);
        for (uint16_t length = 9; length <= 60; ++length) {
            SCOPED_TRACE(::testing::Message() << e.name << " section_length " << length);
            auto bytes = SectionOf(e.tableId, length, 0x00);
            size_t body = length - 9u;
            size_t expected = body > e.fixed ? (body - e.fixed) / e.entry : 0;
            EXPECT_EQ(c->decode(bytes.get()), expected);
        }
    }
}

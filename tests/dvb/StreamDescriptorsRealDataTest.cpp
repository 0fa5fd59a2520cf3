// The stream descriptors of the PMTs of a real section file against what an independent
// decoder printed for it (reference/dvb-sdt-other-bat-eit.txt). Every section is decoded
// from a buffer of exactly its own size, so that the sanitizer build reports any read
// past it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "dvb/StreamDescriptors.h"
#include "psi/PmtSection.h"
#include "sections/SectionFile.h"
#include "tests/support/SectionTestSupport.h"
#include "tests/support/TestData.h"

namespace {
using Facts = std::vector<std::string>;

// Both sides build their facts here or in TeletextFact, so equal values give equal strings. A
// format that uses only the first number ignores the second; snprintf cuts a result that would
// overrun the buffer.
std::string Fact(const char* format, unsigned a, unsigned b = 0) {
    char s[64];
    snprintf(s, sizeof s, format, a, b);
    return s;
}

std::string TeletextFact(const std::string& language, unsigned type, unsigned magazine, unsigned page) {
    char s[64];
    snprintf(s, sizeof s, "teletext %s %u %u %u", language.c_str(), type, magazine, page);
    return s;
}

// Turns the descriptors of the four kinds compared here into facts and passes over the rest.
void AddFacts(const CDescriptorList& list, Facts& facts) {
    for (const CDescriptor* d : list.GetDescriptors()) {
        if (const auto* s = dynamic_cast<const CStreamIdentifierDescriptor*>(d)) {
            facts.push_back(Fact("stream_identifier %02X", s->GetComponentTag()));
        } else if (const auto* t = dynamic_cast<const CVbiTeletextDescriptor*>(d)) {
            // An entry takes 5 bytes, so this catches entries lost in decoding, whatever the
            // reference says.
            EXPECT_EQ(t->GetEntries().size() * 5, t->GetLength());
            for (const CTeletextEntry& e : t->GetEntries()) {
                // Teletext codes magazine 8 as 0; the facts use the number as it is spoken of.
                unsigned magazine = e.GetTeletextMagazineNumber() == 0 ? 8 : e.GetTeletextMagazineNumber();
                facts.push_back(TeletextFact(e.GetLanguageCode(), e.GetTeletextType(), magazine,
                                             e.GetTeletextPageNumber()));
            }
        } else if (const auto* a = dynamic_cast<const CDvbAc3Descriptor*>(d)) {
            // Without the flag there is no component type, so no fact is made. The reference side
            // likewise makes one only from a component type line.
            if (a->GetAc3TypeFlag()) facts.push_back(Fact("ac3 %02X", a->GetAc3Type()));
        } else if (const auto* b = dynamic_cast<const CDataBroadcastIdDescriptor*>(d)) {
            // The id takes 2 bytes and the selector the rest.
            EXPECT_EQ(b->GetIdSelectorBytes().size() + 2, b->GetLength());
            facts.push_back(Fact("data_broadcast_id %04X", b->GetDataBroadcastId()));
        }
    }
}

Facts DecodePmtFacts(const CSectionFile& file, size_t& pmts) {
    Facts facts;
    pmts = 0;
    for (const std::vector<uint8_t>& bytes : SectionBuffers(file)) {
        // Table_id 0x02 is the PMT; other sections are neither decoded nor counted.
        if (bytes[0] != 0x02) continue;
        ++pmts;
        CPmtSection pmt(bytes.data());
        // The descriptors of the programme itself come first, then those of each stream.
        AddFacts(pmt, facts);
        for (const CPmtStream* s : pmt.GetStreams()) AddFacts(*s, facts);
    }
    // Sorting makes the comparison independent of order, while repeated facts still have to occur
    // equally often on both sides.
    std::sort(facts.begin(), facts.end());
    return facts;
}

// The same facts as the reference prints them for its PMTs.
Facts ReadReferenceFacts(const std::string& path) {
    static const std::regex table(R"(^\* (\S+), TID)");
    // Captures the tag, the two hex digits in the brackets that close the heading, as 52 in
    // "(0x52, 1)".
    static const std::regex descriptor(R"(^\s*- Descriptor \d+: .*\(0x([0-9A-F]{2}), \d+\))");
    static const std::regex componentTag(R"(^\s*Component tag: 0x([0-9A-F]{2}))");
    static const std::regex language(R"(^\s*Language: (\S{3}), Type: 0x([0-9A-F]{2}))");
    static const std::regex page(R"(^\s*Magazine: (\d+), page: (\d+),)");
    static const std::regex componentType(R"(^\s*Component type: 0x([0-9A-F]{2}))");
    static const std::regex broadcastId(R"(^\s*Data broadcast id: 0x([0-9A-F]{4}))");

    Facts facts;
    std::ifstream in(path);
    std::string line, teletextLanguage;
    unsigned tag = 0, teletextType = 0;
    bool inPmt = false;
    std::smatch m;
    // Both helpers read the latest match. It points into line, so they must be called before the
    // next search or getline.
    auto hex = [&](size_t i) { return static_cast<unsigned>(std::stoul(m[i].str(), nullptr, 16)); };
    auto dec = [&](size_t i) { return static_cast<unsigned>(std::stoul(m[i].str())); };
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, table)) {
            inPmt = m[1] == "PMT";
            // Forgets the last descriptor, so that lines ahead of the new table's first one are
            // not credited to it.
            tag = 0;
        } else if (!inPmt) {
            continue;
        } else if (std::regex_search(line, m, descriptor)) {
            tag = hex(1);
        } else if (tag == 0x52 && std::regex_search(line, m, componentTag)) {
            facts.push_back(Fact("stream_identifier %02X", hex(1)));
        } else if (tag == 0x56 && std::regex_search(line, m, language)) {
            // Kept as copies because language and type stand on one line and magazine and page on
            // a later one, by which time the match has been overwritten.
            teletextLanguage = m[1];
            teletextType = hex(2);
        } else if (tag == 0x56 && std::regex_search(line, m, page)) {
            facts.push_back(TeletextFact(teletextLanguage, teletextType, dec(1), dec(2)));
        } else if (tag == 0x6A && std::regex_search(line, m, componentType)) {
            facts.push_back(Fact("ac3 %02X", hex(1)));
        } else if (tag == 0x66 && std::regex_search(line, m, broadcastId)) {
            facts.push_back(Fact("data_broadcast_id %04X", hex(1)));
        }
    }
    std::sort(facts.begin(), facts.end());
    return facts;
}
}  // namespace

TEST(StreamDescriptorsRealData, PmtStreamDescriptorsAgreeWithTheReference) {
    REQUIRE_TEST_DATA("sections/dvb-sdt-other-bat-eit.bin");
    REQUIRE_TEST_DATA("reference/dvb-sdt-other-bat-eit.txt");
    CSectionFile file;
    std::string error;
    ASSERT_TRUE(file.Load(TestDataPath("sections/dvb-sdt-other-bat-eit.bin").string(), error)) << error;
    size_t pmts = 0;
    const Facts decoded = DecodePmtFacts(file, pmts);
    const Facts reference = ReadReferenceFacts(TestDataPath("reference/dvb-sdt-other-bat-eit.txt").string());
    // DecodePmtFacts has set this count; a fixed number shows that no PMT was missed.
    EXPECT_EQ(pmts, 18u);
    // The file's PMTs hold stream identifier, teletext, AC-3 and data broadcast id descriptors.
    for (const char* kind : {"stream_identifier", "teletext", "ac3", "data_broadcast_id"})
        EXPECT_TRUE(std::any_of(reference.begin(), reference.end(),
                                [&](const std::string& f) { return f.rfind(kind, 0) == 0; }))
            << kind;
    // Means something only after the check above: if no pattern matched the reference and nothing
    // was decoded, two empty lists would be equal too.
    EXPECT_EQ(decoded, reference);
}

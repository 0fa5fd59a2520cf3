// The service, event and bouquet texts of a real section file against what an
// independent decoder printed for it (reference/dvb-sdt-other-bat-eit.txt), wherever the
// printed text is plain ASCII. Every section is decoded from a buffer of exactly its own
// size, so that the sanitizer build reports any read past it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "dvb/BatSection.h"
#include "dvb/EitSection.h"
#include "dvb/EventDescriptors.h"
#include "dvb/NameDescriptors.h"
#include "dvb/SdtSection.h"
#include "sections/SectionFile.h"
#include "tests/support/SectionTestSupport.h"
#include "tests/support/TestData.h"

namespace {
// Texts found for a key such as "sdt 46 1B58 02C0".
using TextMap = std::map<std::string, std::set<std::string>>;

// Both sides build their keys here, and the fixed-width upper-case hex makes equal numbers give
// equal strings. The test takes the first three characters back out as the kind, so a kind must be
// three letters long.
std::string Key(const char* kind, unsigned a, unsigned b, unsigned c) {
    char s[48];
    snprintf(s, sizeof s, "%s %02X %04X %04X", kind, a, b, c);
    return s;
}

// Quotes and backslashes count as not plain, along with control characters and bytes above 0x7E.
// An empty string passes.
bool PlainAscii(const std::string& s) {
    for (unsigned char ch : s)
        if (ch < 0x20 || ch > 0x7E || ch == '"' || ch == '\\') return false;
    return true;
}

// Gives null for a descriptor of another class, which is how the loops below pick out the one kind
// they want.
template <class T>
const T* As(const CDescriptor* d) {
    return dynamic_cast<const T*>(d);
}

// Collects the texts of each section under its key, with two texts joined by "|". The values are
// sets, so a section that is repeated in the file adds nothing new.
TextMap DecodeTexts(const CSectionFile& file) {
    TextMap texts;
    for (const std::vector<uint8_t>& bytes : SectionBuffers(file)) {
        // The table id selects the decoder, so every buffer must hold at least one byte. Tables
        // with other ids are passed over.
        const uint8_t tableId = bytes[0];
        if (tableId == 0x42 || tableId == 0x46) {
            CSdtSection sdt(bytes.data());
            for (const CSdtService* s : sdt.GetServices())
                for (const CDescriptor* d : s->GetDescriptors())
                    if (const auto* service = As<CServiceDescriptor>(d))
                        texts[Key("sdt", tableId, sdt.GetTableIdExtension(), s->GetServiceId())].insert(
                            service->GetServiceName() + "|" + service->GetServiceProviderName());
        } else if (tableId >= 0x4E && tableId <= 0x6F) {
            // The table id extension of an EIT is the service id, so this key matches the one
            // ReadReference builds from its service line.
            CEitSection eit(bytes.data());
            for (const CEitEvent* e : eit.GetEvents())
                for (const CDescriptor* d : e->GetDescriptors())
                    if (const auto* event = As<CShortEventDescriptor>(d))
                        texts[Key("eit", tableId, eit.GetTableIdExtension(), e->GetEventId())].insert(
                            event->GetEventName() + "|" + event->GetEventText());
        } else if (tableId == 0x4A) {
            CBatSection bat(bytes.data());
            for (const CDescriptor* d : bat.GetDescriptors())
                if (const auto* bouquet = As<CBouquetNameDescriptor>(d))
                    texts[Key("bat", tableId, bat.GetTableIdExtension(), 0)].insert(bouquet->GetBouquetName());
        }
    }
    return texts;
}

// The same keys and texts as the reference prints them, plain ASCII texts only.
TextMap ReadReference(const std::string& path) {
    static const std::regex table(R"re(^\* .*, TID 0x([0-9A-F]{2}))re");
    static const std::regex extension(R"re(^\s*(?:Transport Stream Id|Bouquet Id): 0x([0-9A-F]{4}))re");
    static const std::regex service(R"re(^\s*Service Id: 0x([0-9A-F]{4}))re");
    static const std::regex event(R"re(^\s*- Event Id: 0x([0-9A-F]{4}))re");
    static const std::regex names(R"re(^\s*Service: "(.*)", Provider: "(.*)"$)re");
    static const std::regex eventName(R"re(^\s*Event name: "(.*)"$)re");
    static const std::regex description(R"re(^\s*Description: "(.*)"$)re");
    static const std::regex bouquetName(R"re(^\s*Name: "(.*)"$)re");

    TextMap texts;
    std::ifstream in(path);
    std::string line, previous, pendingName;
    // The numbers last seen. The printout gives them on lines of their own before the texts they
    // belong to, so each text is filed under whatever was read most recently.
    unsigned tid = 0, ext = 0, sid = 0, eid = 0;
    std::smatch m;
    // Reads the current match through a reference, so it must be called before the next
    // regex_search overwrites m.
    auto hex = [&](size_t i) { return static_cast<unsigned>(std::stoul(m[i].str(), nullptr, 16)); };
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, table)) {
            tid = hex(1);
        } else if (std::regex_search(line, m, extension)) {
            ext = hex(1);
        } else if (std::regex_search(line, m, service)) {
            sid = hex(1);
        } else if (std::regex_search(line, m, event)) {
            eid = hex(1);
        } else if (std::regex_search(line, m, names)) {
            if (PlainAscii(m[1]) && PlainAscii(m[2]))
                texts[Key("sdt", tid, ext, sid)].insert(m[1].str() + "|" + m[2].str());
        } else if (std::regex_search(line, m, eventName)) {
            // Name and description are printed on separate lines, so the name waits here and is
            // stored once its description arrives.
            pendingName = m[1];
        } else if (std::regex_search(line, m, description)) {
            if (PlainAscii(pendingName) && PlainAscii(m[1]))
                texts[Key("eit", tid, sid, eid)].insert(pendingName + "|" + m[1].str());
        } else if (std::regex_search(line, m, bouquetName) && previous.find("Bouquet Name (0x47") != std::string::npos) {
            if (PlainAscii(m[1])) texts[Key("bat", tid, ext, 0)].insert(m[1]);
        }
        // Updated for every line, matched or not: a "Name:" line counts as a bouquet name only if
        // the line directly before it announces that descriptor.
        previous = line;
    }
    return texts;
}
}  // namespace

TEST(TextDescriptorsRealData, NamesAgreeWithTheReference) {
    REQUIRE_TEST_DATA("sections/dvb-sdt-other-bat-eit.bin");
    REQUIRE_TEST_DATA("reference/dvb-sdt-other-bat-eit.txt");
    CSectionFile file;
    std::string error;
    ASSERT_TRUE(file.Load(TestDataPath("sections/dvb-sdt-other-bat-eit.bin").string(), error)) << error;
    const TextMap decoded = DecodeTexts(file);
    const TextMap reference = ReadReference(TestDataPath("reference/dvb-sdt-other-bat-eit.txt").string());

    // Comparisons made per kind, so that the minimums at the end fail if the reference was read as
    // empty and the loop had nothing to compare.
    std::map<std::string, int> checked;
    // Goes through the reference, not the decoded map: decoded texts that the reference lacks,
    // such as those with accented letters, are no failure.
    for (const auto& [key, texts] : reference) {
        SCOPED_TRACE(key);
        auto found = decoded.find(key);
        // Fatal, since found is dereferenced below.
        ASSERT_NE(found, decoded.end());
        for (const std::string& text : texts) {
            EXPECT_EQ(found->second.count(text), 1u) << text;
            ++checked[key.substr(0, 3)];
        }
    }
    // Most texts of the file are plain ASCII: the comparison covers them all.
    EXPECT_GE(checked["sdt"], 500);
    EXPECT_GE(checked["eit"], 20);
    EXPECT_GE(checked["bat"], 2);
}

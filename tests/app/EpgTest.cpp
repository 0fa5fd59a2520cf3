/*
 * Tests RunEpg from the outside: input files are made or found, the guide is written to temporary
 * files, and the text that comes back is searched. Small builders put together DVB and ATSC
 * sections field by field, and the mapping table feeds these through one test that checks
 * programmes, wanted and unwanted text and notices. Further tests cover repeated versions, the
 * JSON form, a large guide and an input that cannot be opened. The last part runs the demo stream
 * and the shared captures, compares the number of programmes with a count taken straight from the
 * section store, and has an external validator read each guide. Those guides are made once and
 * shared by both capture tests.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/AnalyserGraph.h"
#include "app/DemoInput.h"
#include "app/Epg.h"
#include "app/TextOut.h"
#include "atsc/AtscEitSection.h"
#include "dvb/EitSection.h"
#include "include/kestrival/StoreInspection.h"
#include "include/kestrival/StoreReadGuard.h"
#include "include/kestrival/TableInfo.h"
#include "sections/SectionBuilder.h"
#include "tests/app/CommandOutput.h"
#include "tests/support/SectionTestSupport.h"
#include "tests/support/TestData.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Guide and messages go to two separate files, so a test can check that one stays empty or free of
// a text while the other is filled.
SOutcome Epg(const std::string& input, bool json = false, bool allChannels = false) {
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    SEpgOptions options;
    options.json = json;
    options.allChannels = allChannels;
    const int status = RunEpg(input, options, out, err);
    return {status, ReadAll(out), ReadAll(err)};
}

// Counts matches that do not overlap, going on behind each hit. The searched text must not be
// empty: an empty one is found again at the same place and the loop would not end.
size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

// ---- DVB sections ----

// Byte by byte: GCC 12 sees out-of-bounds copies in vector::insert of short vectors.
void Append(Bytes& out, const Bytes& more) {
    for (const uint8_t b : more) out.push_back(b);
}

// The length goes in front as a single byte, so a text may have at most 255 bytes. "News" becomes
// 04 and its four letters.
Bytes Counted(std::string_view text) {
    Bytes b = {static_cast<uint8_t>(text.size())};
    for (const char c : text) b.push_back(static_cast<uint8_t>(c));
    return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& part : parts) Append(b, part);
    return b;
}

// A language or country code has a fixed width in these structures and so takes no length byte,
// unlike Counted.
Bytes Code(std::string_view code) { return Bytes(code.begin(), code.end()); }

// The payload length is one byte, which limits a payload to 255 bytes. The longest one here is
// that of the large guide: 3 for the language, 1 + 9 for the name and 1 + 200 for the text make
// 214.
Bytes Descriptor(uint8_t tag, const Bytes& payload) {
    Bytes b = {tag, static_cast<uint8_t>(payload.size())};
    Append(b, payload);
    return b;
}

// For "eng", "Film" and "Short." the payload is 3 + 1 + 4 + 1 + 6 = 15 bytes, so the descriptor
// starts with 4D 0F.
Bytes ShortEvent(std::string_view lang, std::string_view name, std::string_view text) {
    return Descriptor(0x4D, Join({Code(lang), Counted(name), Counted(text)}));
}

// An extended event descriptor with items of (description, item).
Bytes ExtendedEvent(uint8_t number, uint8_t last, std::string_view lang,
                    const std::vector<std::pair<std::string_view, std::string_view>>& items, std::string_view text) {
    Bytes itemBytes;
    // Each round appends one pair, the description in front of its item, each with its own length
    // byte.
    for (const auto& [description, item] : items) itemBytes = Join({itemBytes, Counted(description), Counted(item)});
    // The part number goes in the high four bits and the number of the last part in the low four:
    // part 1 of 0 to 2 gives 0x12. Both must therefore stay below 16.
    return Descriptor(0x4E, Join({{static_cast<uint8_t>((number << 4) | last)}, Code(lang),
                                  {static_cast<uint8_t>(itemBytes.size())}, itemBytes, Counted(text)}));
}

// An SDT actual of one service, after the PAT and the PMT that the store asks for first.
Bytes Sdt(uint16_t onid, uint16_t tsid, uint16_t sid, std::string_view name) {
    // The PAT names the same service that the PMT and the SDT describe, with 0x0100 as the PID of
    // its PMT.
    const Bytes pat = CSectionBuilder::Long(0x00, tsid).U16(sid).Pid(0x0100).Build();
    CSectionBuilder sdt = CSectionBuilder::Long(0x42, tsid);
    sdt.U16(onid).U8(0xFF).U16(sid).U8(0xFF);
    // The length field has 12 bits, and the 0x8 fills the four bits above it: running status 4
    // (running) and a clear scrambling flag. The descriptor names the provider before the service.
    sdt.BeginLength(12, 0x8).Descriptor(0x48, Join({{0x01}, Counted("Provider"), Counted(name)})).EndLength();
    return Join({pat, PmtWithStreams(sid, {{0x02, 0x0101}}), sdt.Build()});
}

// One entry of the event loop, in the form the section carries it. Times are BCD, so the hex
// digits read as the clock does: 0x233000 is 23:30:00. The values are not checked here, which lets
// the cases pass digits and hours that are no time.
struct SDvbEvent {
    uint16_t eventId;
    uint16_t mjd;
    uint32_t bcd;       // hhmmss
    uint32_t duration;  // hhmmss
    Bytes descriptors;
};

// These three make the channel id "1.2.3.dvb" that the expected texts contain, in the order
// network, stream, service.
constexpr uint16_t kOnid = 1, kTsid = 2, kSid = 3;
constexpr uint16_t kMjd = 60370;  // 2024-03-01

// One section with all given events; the service id is the table id extension. Cases set version
// and section number themselves to place several sections in one sub-table.
Bytes Eit(uint8_t tableId, const std::vector<SDvbEvent>& events, uint8_t version = 0, uint8_t section = 0) {
    CSectionBuilder eit = CSectionBuilder::Long(tableId, kSid, version, section, 1);
    // The stream id precedes the network id in an EIT, while in the SDT the stream id is the
    // extension and the network id comes first in the body.
    eit.U16(kTsid).U16(kOnid).U8(1).U8(tableId);
    for (const SDvbEvent& e : events) {
        eit.U16(e.eventId).U16(e.mjd).U24(e.bcd).U24(e.duration);
        eit.BeginLength(12, 0x8).Bytes(e.descriptors).EndLength();
    }
    return eit.Build();
}

// ---- ATSC sections ----

Bytes MultipleString(std::string_view text, std::string_view lang = "eng") {
    // One string of one segment, uncompressed and in mode 0, so the text stands as plain bytes.
    // The frame takes 8 bytes: "News" gives 12 in all, which is the value callers put into the
    // length byte in front.
    return Join({{0x01}, Code(lang), {0x01, 0x00, 0x00}, Counted(text)});
}

// Starts a section with what the ATSC tables share, so the callers add only the body behind the
// protocol version.
CSectionBuilder Psip(uint8_t tableId, uint16_t extension, uint8_t version = 0) {
    CSectionBuilder b = CSectionBuilder::Long(tableId, extension, version);
    b.SyntaxBits(true, true);
    b.U8(0x00);  // protocol_version
    return b;
}

constexpr uint16_t kSourceId = 5;
// GPS time runs without leap seconds and is ahead of UTC, so this second is not midnight UTC. With
// an offset of 18 s, UTC midnight is kGps + 18, which is why the cases add the offset to each
// start they want on the hour.
constexpr uint32_t kGps = 1393286400u;  // 2024-03-01 00:00:00 GPS time

Bytes Tvct(uint16_t tsid, uint16_t major, uint16_t minor, std::u16string_view name) {
    CSectionBuilder tvct = Psip(0xC8, tsid);
    tvct.U8(1);
    // The short name is a fixed field of seven UTF-16 units: a shorter name is filled up with
    // zeros, a longer one is cut.
    for (size_t n = 0; n < 7; ++n) tvct.U16(n < name.size() ? name[n] : 0x0000);
    // Major and minor number have ten bits each, behind four reserved bits, and so straddle the
    // byte borders. 7.1 gives F0 1C here and 01 as the first byte of the next line.
    tvct.U8(static_cast<uint8_t>(0xF0 | (major >> 6))).U8(static_cast<uint8_t>(((major & 0x3F) << 2) | (minor >> 8)));
    // The source id at the end is what ties the channel to its events: AtscEit uses the same value
    // as its table id extension.
    tvct.U8(static_cast<uint8_t>(minor)).U8(0x04).U32(0).U16(tsid).U16(1).U8(0x0D).U8(0xC2).U16(kSourceId);
    // Two empty descriptor loops, the channel's and the table's. Each has a ten-bit length of 0
    // under six reserved bits set to 1.
    tvct.U16(0xFC00).U16(0xFC00);
    return tvct.Build();
}

// The mapping case passes 15 and not 18, the value used when no STT is stored, so its expected
// times come out only if the offset is taken from this section.
Bytes Stt(uint8_t offset) { return Psip(0xCD, 0).U32(kGps).U8(offset).U8(0x60).U8(0).Build(); }

// A rating region 1 whose first dimension has the values "", "G" and "PG".
Bytes Rrt() {
    CSectionBuilder rrt = Psip(0xCA, 0xFF01);
    const Bytes region = MultipleString("Demo Region");
    rrt.U8(static_cast<uint8_t>(region.size())).Bytes(region).U8(1);
    const Bytes name = MultipleString("Age");
    // The low four bits of 0xF3 are the number of values, 3, and must agree with the loop below.
    rrt.U8(static_cast<uint8_t>(name.size())).Bytes(name).U8(0xF3);
    // A value is addressed by its position: 0 is the empty one, 1 is "G" and 2 is "PG". The
    // advisory in AtscEit holds a 2, hence the "PG" in the expected rating.
    for (const char* abbrev : {"", "G", "PG"}) {
        const Bytes a = MultipleString(abbrev);
        const Bytes f = MultipleString(std::string(abbrev) + " in full");
        rrt.U8(static_cast<uint8_t>(a.size())).Bytes(a).U8(static_cast<uint8_t>(f.size())).Bytes(f);
    }
    rrt.U16(0xFC00);
    return rrt.Build();
}

// An ATSC EIT of one event; with `advisory` a content advisory of region 1, dimension 0,
// value 2.
Bytes AtscEit(uint16_t eventId, uint32_t start, uint32_t length, std::string_view title, bool advisory = false) {
    CSectionBuilder eit = Psip(0xCB, kSourceId);
    // The event id has 14 bits under two reserved ones. The last field holds two reserved bits,
    // two bits that say where the extended text is (1 here, the same channel) and 20 bits of
    // length in seconds: 1800 gives 0xD00708.
    eit.U8(1).U16(static_cast<uint16_t>(0xC000 | eventId)).U32(start).U24(0xC00000 | (1u << 20) | length);
    const Bytes text = MultipleString(title);
    eit.U8(static_cast<uint8_t>(text.size())).Bytes(text);
    const Bytes descriptors = advisory ? Descriptor(0x87, {0xC1, 0x01, 0x01, 0x00, 0xF2, 0x00}) : Bytes{};
    eit.BeginLength(12, 0xF).Bytes(descriptors).EndLength();
    return eit.Build();
}

Bytes Ett(uint16_t eventId, std::string_view text) {
    // The id of an event's text joins source and event, and the low bits 10 mark it as an event's
    // and not a channel's. Source 5 with event 9 gives 0x00050026. An ETT belongs to an event only
    // if both parts match.
    const uint32_t etmId = (uint32_t{kSourceId} << 16) | (uint32_t{eventId} << 2) | 0x2;
    return Psip(0xCC, 0x0001).U32(etmId).Bytes(MultipleString(text)).Build();
}

// ---- The mapping, on built sections ----

struct SMappingCase {
    // Shown by the test with each failure, to tell which case it came from.
    const char* name;
    std::vector<Bytes> sections;
    // The exact number of programme elements, so an event too many fails even if no text looks for
    // it.
    size_t programmes;
    std::vector<std::string> present;  // in the XMLTV
    std::vector<std::string> absent;
    std::string err;  // a notice on stderr; empty for none
    bool allChannels = false;
};

// Each case is a file of its own made of the sections in the given order. To add one, give the
// sections, the count and the texts. Expected texts may span several lines and then fix the
// indentation and the order of the elements too. The cases that give parts or versions out of
// order do so on purpose: the extended parts arrive as 2, 0, 1 and must still read "one two
// three".
std::vector<SMappingCase> MappingCases() {
    // The name holds characters that XML must escape. Cases that need another name or service call
    // Sdt themselves, and the one without an SDT expects "service 3" instead.
    const Bytes sdt = Sdt(kOnid, kTsid, kSid, "Channel & <One>");
    // Appended to the stop attribute in the expected texts, which ties the channel to the times of
    // the same programme.
    const std::string channel = " channel=\"1.2.3.dvb\">";
    // Some values traced: 23:30 plus 01:45 stops at 01:15 on the next day, and 48 hours from 10:00
    // on 1 March end at 10:00 on 3 March. Rating byte 0x09 means 9 + 3 = 12 years. Version 0 is
    // newer than 31, as versions count modulo 32. Stream 0x0404 is the 1028 of the ATSC channel
    // id. The ETT for event 11 stands beside event 10, which must get no description from it.
    return {
        {"a two-day event",
         {sdt, Eit(0x50, {{1, kMjd, 0x100000, 0x480000, ShortEvent("eng", "Marathon", "")}})},
         1,
         {"<channel id=\"1.2.3.dvb\">\n    <display-name>Channel &amp; &lt;One&gt;</display-name>",
          "<programme start=\"20240301100000 +0000\" stop=\"20240303100000 +0000\"" + channel,
          "<title lang=\"eng\">Marathon</title>"},
         {"<desc"},
         ""},
        {"an event across midnight, its texts escaped and cleaned",
         {sdt, Eit(0x4E, {{2, kMjd, 0x233000, 0x014500,
                           ShortEvent("ENG", "Say \"hi\" \x01<now>", "Line one\x8Aline two & more")}})},
         1,
         {"<programme start=\"20240301233000 +0000\" stop=\"20240302011500 +0000\"" + channel,
          "<title lang=\"eng\">Say &quot;hi&quot; &lt;now&gt;</title>",
          "<desc lang=\"eng\">Line one\nline two &amp; more</desc>"},
         {"\x01"},
         ""},
        {"extended text in three parts, with its category and rating",
         {sdt, Eit(0x50, {{3, kMjd, 0x200000, 0x013000,
                           Join({ShortEvent("eng", "Film", "Short."), ExtendedEvent(2, 2, "eng", {}, "three"),
                                 ExtendedEvent(0, 2, "eng", {{"Director", "Ada"}}, "one "),
                                 ExtendedEvent(1, 2, "eng", {}, "two "), Descriptor(0x54, {0x14, 0x00}),
                                 Descriptor(0x55, Join({Code("DEU"), {0x09}}))})}})},
         1,
         {"<desc lang=\"eng\">Short.\nDirector: Ada\none two three</desc>", "<category lang=\"en\">comedy</category>",
          "<rating system=\"DEU\">\n      <value>12</value>\n    </rating>"},
         {},
         ""},
        {"an undefined start left out and counted",
         {sdt, Eit(0x4E, {{4, 0xFFFF, 0xFFFFFF, 0x010000, ShortEvent("eng", "Reference", "")},
                          {5, kMjd, 0x080000, 0x003000, ShortEvent("eng", "Morning", "")}})},
         1,
         {"<title lang=\"eng\">Morning</title>"},
         {"Reference"},
         "1 event(s) with an undefined start left out"},
        // Digits above 9, hours past 23, minutes or seconds past 59 (FF:FF:FE would land days
        // later), and MJD 0, which the decoders read as no date.
        {"starts that are no time left out and counted",
         {sdt, Eit(0x50, {{11, kMjd, 0xFFFFFE, 0x010000, ShortEvent("eng", "Digits", "")},
                          {12, kMjd, 0x240000, 0x010000, ShortEvent("eng", "Hours", "")},
                          {13, kMjd, 0x0A0000, 0x010000, ShortEvent("eng", "Tens", "")},
                          {14, kMjd, 0x126000, 0x010000, ShortEvent("eng", "Minutes", "")},
                          {15, kMjd, 0x12005A, 0x010000, ShortEvent("eng", "Seconds", "")},
                          {16, 0, 0x120000, 0x010000, ShortEvent("eng", "Day zero", "")},
                          {17, kMjd, 0x235959, 0x000001, ShortEvent("eng", "Last second", "")}})},
         1,
         {"<programme start=\"20240301235959 +0000\" stop=\"20240302000000 +0000\"", "Last second"},
         {"Digits", "Hours", "Tens", "Minutes", "Seconds", "Day zero", "1858"},
         "6 event(s) whose start is no time"},
        {"line breaks in one-line texts as a space, kept in descriptions",
         {Sdt(kOnid, kTsid, kSid, "News\r\n24"),
          Eit(0x4E, {{18, kMjd, 0x090000, 0x010000, ShortEvent("eng", "Part one \x8A\x8A part two", "Line\x8Aline")}})},
         1,
         {"<display-name>News 24</display-name>", "<title lang=\"eng\">Part one part two</title>",
          "<desc lang=\"eng\">Line\nline</desc>"},
         {},
         ""},
        // A service of the SDT without events is no channel of the guide unless asked for.
        {"a channel without programmes left out",
         {Sdt(kOnid, kTsid, 9, "Quiet"), Eit(0x4E, {{19, kMjd, 0x090000, 0x010000, {}}})},
         1,
         {"<channel id=\"1.2.3.dvb\">"},
         {"1.2.9.dvb", "Quiet"},
         ""},
        {"a channel without programmes kept with --all-channels",
         {Sdt(kOnid, kTsid, 9, "Quiet"), Eit(0x4E, {{19, kMjd, 0x090000, 0x010000, {}}})},
         1,
         {"<channel id=\"1.2.3.dvb\">", "<channel id=\"1.2.9.dvb\">\n    <display-name>Quiet</display-name>"},
         {},
         "",
         true},
        // The newer version (0 after 31) comes first: the order of arrival does not decide.
        {"an event in two sections of a sub-table: the newer version, across the wrap",
         {sdt, Eit(0x50, {{6, kMjd, 0x130000, 0x010000, ShortEvent("eng", "New", "")}}, 0, 1),
          Eit(0x50, {{6, kMjd, 0x120000, 0x010000, ShortEvent("eng", "Old", "")}}, 31, 0)},
         1,
         {"<programme start=\"20240301130000 +0000\"", "<title lang=\"eng\">New</title>"},
         {"Old"},
         ""},
        {"sections of an older version of a sub-table beside the newer one's",
         {sdt, Eit(0x50, {{20, kMjd, 0x150000, 0x010000, ShortEvent("eng", "Old zero", "")}}, 5, 0),
          Eit(0x50, {{21, kMjd, 0x160000, 0x010000, ShortEvent("eng", "Old one", "")}}, 5, 1),
          Eit(0x50, {{22, kMjd, 0x150000, 0x020000, ShortEvent("eng", "New zero", "")}}, 6, 0)},
         1,
         {"<title lang=\"eng\">New zero</title>"},
         {"Old"},
         ""},
        {"an event without a service in the SDT or a name",
         {Eit(0x4E, {{7, kMjd, 0x120000, 0x010000, {}}})},
         1,
         {"<channel id=\"1.2.3.dvb\">\n    <display-name>service 3</display-name>", "<title>event 7 (no title)</title>"},
         {},
         ""},
        {"an ATSC event with its ETT, the STT's offset and the RRT's names",
         {Tvct(0x0404, 7, 1, u"KDMO"), Stt(15), Rrt(), AtscEit(9, kGps + 15 + 3600, 1800, "News", true),
          Ett(9, "The news.")},
         1,
         {"<channel id=\"1028.7.1.atsc\">\n    <display-name>KDMO</display-name>",
          "<programme start=\"20240301010000 +0000\" stop=\"20240301013000 +0000\" channel=\"1028.7.1.atsc\">",
          "<title lang=\"eng\">News</title>", "<desc lang=\"eng\">The news.</desc>",
          "<rating system=\"Demo Region\">\n      <value>PG</value>"},
         {},
         ""},
        {"an ATSC event without its ETT, without STT or VCT",
         {AtscEit(10, kGps + 18 + 7200, 3600, "Film"), Ett(11, "Another event's text.")},
         1,
         {"<channel id=\"source-5.atsc\">",
          "<programme start=\"20240301020000 +0000\" stop=\"20240301030000 +0000\" channel=\"source-5.atsc\">"},
         {"<desc"},
         "no STT stored: the ATSC event times are read with a GPS-UTC offset of 18 s"},
    };
}

TEST(EpgTest, MapsTheStoredTablesToChannelsAndProgrammes) {
    int index = 0;
    for (const SMappingCase& c : MappingCases()) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file;
        for (const Bytes& section : c.sections) Append(file, section);
        // The running number gives each case its own file name.
        const fs::path path = WriteTestFile("epg-case-" + std::to_string(index++) + ".bin", file);
        const SOutcome outcome = Epg(path.string(), false, c.allChannels);
        // An ASSERT leaves the whole test, so the cases after one with a bad status do not run;
        // the checks below let the loop go on.
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(Count(outcome.out, "<programme "), c.programmes) << outcome.out;
        for (const std::string& text : c.present) EXPECT_NE(outcome.out.find(text), std::string::npos) << text << "\n" << outcome.out;
        for (const std::string& text : c.absent) EXPECT_EQ(outcome.out.find(text), std::string::npos) << text << "\n" << outcome.out;
        // Without an expected notice, only messages that start with the program name and this
        // input are ruled out; other text on stderr does not fail the case.
        if (c.err.empty())
            EXPECT_EQ(outcome.err.find("kestrival: " + path.string()), std::string::npos) << outcome.err;
        else
            EXPECT_NE(outcome.err.find(c.err), std::string::npos) << outcome.err;
    }
}

TEST(EpgTest, ManyVersionsOfAnAtscEitSectionGiveTheNewestEventsOnly) {
    // Section 0 of one source's EIT-0, 200 times: the current event starts a minute later
    // in each version, the next one at 11:00, and the event ids are new each time.
    Bytes file;
    // The 18 s are the offset used when no STT is stored, as here, so this is 11:00:00 UTC.
    const uint32_t next = kGps + 18 + 11 * 3600;
    for (uint32_t n = 0; n < 200; ++n) {
        // Versions have five bits and wrap six times in the 200 rounds; the last section has
        // version 199 % 32 = 7. The highest version number is therefore not the newest.
        CSectionBuilder eit = Psip(0xCB, kSourceId, static_cast<uint8_t>(n % 32));
        eit.U8(2);
        // Runs from 07:30 in the first round to 10:49 in the last. The length below is the rest up
        // to 11:00, so the two events of a section always adjoin.
        const uint32_t start = next - 12600 + 60 * n;
        // A title length of 0 gives the "(no title)" names that are looked for below, and 0xF000
        // is an empty descriptor loop.
        eit.U16(static_cast<uint16_t>(0xC000 | 2 * n)).U32(start).U24(0xC00000 | (next - start)).U8(0).U16(0xF000);
        eit.U16(static_cast<uint16_t>(0xC000 | (2 * n + 1))).U32(next).U24(0xC00000 | 1800).U8(0).U16(0xF000);
        Append(file, eit.Build());
    }
    const SOutcome outcome = Epg(WriteTestFile("epg-atsc-versions.bin", file).string());
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // The file holds 400 events with 400 different ids, so dropping repeated ids would not be
    // enough: the events of the replaced versions must go. The last round, n = 199, has the ids
    // 398 and 399.
    EXPECT_EQ(Count(outcome.out, "<programme "), 2u) << outcome.out;
    EXPECT_NE(outcome.out.find("event 398 (no title)"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("event 399 (no title)"), std::string::npos) << outcome.out;
}

// The name as dump --json gives it: a byte that is not UTF-8 read as its Windows-1252
// character, not escaped as the messages show it.
TEST(EpgTest, JsonHoldsTheSameGuideAndTheFiguresOfTheRun) {
    const Bytes sdt = Sdt(kOnid, kTsid, kSid, "One");
    const fs::path path = WriteTestFile(
        "epg-json-caf\xE9.bin",
        Join({sdt, Sdt(kOnid, kTsid, 9, "Quiet"),
              Eit(0x4E, {{4, 0xFFFF, 0xFFFFFF, 0x010000, {}}, {6, kMjd, 0xFF0000, 0x010000, {}},
                         {5, kMjd, 0x080000, 0x003000, ShortEvent("eng", "Morning", "Tea\x8A")}}),
              AtscEit(10, kGps, 60, "Film")}));
    const SOutcome outcome = Epg(path.string(), true);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::string name = path.parent_path().string() + "/epg-json-caf\xC3\xA9.bin";
    EXPECT_NE(outcome.out.find("\"input\": \"" + name + "\""), std::string::npos) << outcome.out;
    // The two bad DVB starts are counted apart: all bits set is an undefined start, hour FF an
    // invalid one. The ATSC event starts at kGps itself, and less 18 s that is 23:59:42 on the day
    // before. The break at the end of "Tea" is gone.
    for (const char* text :
         {"\"invalidStartsLeftOut\": 1", "\"sttStored\": false", "\"gpsUtcOffset\": 18",
          "\"undefinedStartsLeftOut\": 1", "\"id\": \"1.2.3.dvb\"",
          "\"names\": [\"One\"]", "\"provider\": \"Provider\"", "\"id\": \"source-5.atsc\"", "\"eventId\": 5",
          "\"start\": \"20240301080000 +0000\"", "\"stop\": \"20240301083000 +0000\"", "\"duration\": 1800",
          "{\"lang\": \"eng\", \"text\": \"Morning\"}", "{\"lang\": \"eng\", \"text\": \"Tea\"}",
          "\"start\": \"20240229235942 +0000\""})
        EXPECT_NE(outcome.out.find(text), std::string::npos) << text << "\n" << outcome.out;
    // Event 5 and the ATSC event; the two with bad starts must not appear as events.
    EXPECT_EQ(Count(outcome.out, "\"eventId\""), 2u);
    EXPECT_EQ(outcome.out.find("1.2.9.dvb"), std::string::npos);  // no programmes
    // One newline at the end, as dump --json ends.
    ASSERT_GE(outcome.out.size(), 2u);
    EXPECT_EQ(outcome.out.substr(outcome.out.size() - 2), "}\n");
    // The ATSC event starts earlier, on 29 February, so this order goes by channel and not by
    // time.
    EXPECT_LT(outcome.out.find("\"channel\": \"1.2.3.dvb\""), outcome.out.find("\"channel\": \"source-5.atsc\""));
}

// A guide far larger than the pieces it is written in comes out whole, in order, in both forms.
TEST(EpgTest, ALargeGuideIsWrittenWholeAsItIsMade) {
    constexpr uint16_t kEvents = 600;
    Bytes file = Sdt(kOnid, kTsid, kSid, "Long");
    const std::string text(200, 'x');
    // Ten events to a section keep it well below the 4096 bytes a section may have: an event takes
    // at most 12 + 216 bytes, ten of them 2280.
    for (uint16_t first = 0; first < kEvents; first += 10) {
        std::vector<SDvbEvent> events;
        for (uint16_t id = first; id < first + 10; ++id) {
            // Events start a minute apart and last a minute. The digits are set one by one to get
            // BCD: id 599 is 09:59 and gives 0x095900. Event ids and names are one higher, from 1
            // to 600.
            const uint32_t hour = id / 60 % 24, minute = id % 60;
            events.push_back({static_cast<uint16_t>(id + 1), static_cast<uint16_t>(kMjd + id / 1440),
                              ((hour / 10) << 20) | ((hour % 10) << 16) | ((minute / 10) << 12) | ((minute % 10) << 8),
                              0x000100, ShortEvent("eng", "Event " + std::to_string(id + 1), text)});
        }
        Append(file, Eit(0x50, events, 0, static_cast<uint8_t>(first / 10)));
    }
    const fs::path path = WriteTestFile("epg-large.bin", file);
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "JSON" : "XMLTV");
        const SOutcome outcome = Epg(path.string(), json);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        // Makes sure that the output really needs several pieces; with a smaller guide the checks
        // below would prove nothing about the joins.
        EXPECT_GT(outcome.out.size(), 2 * kOutputPiece);
        size_t at = 0;
        for (uint16_t id = 1; id <= kEvents; ++id) {
            // The character behind the number keeps "Event 1" from matching "Event 10". As each
            // search starts at the last hit, a title out of order is not found.
            const std::string title = (json ? "\"text\": \"Event " : ">Event ") + std::to_string(id) + (json ? "\"" : "<");
            const size_t found = outcome.out.find(title, at);
            ASSERT_NE(found, std::string::npos) << title;
            at = found;
        }
        const std::string end = json ? "  ]\n}\n" : "  </programme>\n</tv>\n";
        // The closing lines show that the end was written too and that nothing follows it.
        EXPECT_EQ(outcome.out.substr(outcome.out.size() - end.size()), end);
    }
}

// The message must name the file, and no part of a guide may be written.
TEST(EpgTest, UnreadableInputIsAnError) {
    const SOutcome outcome = Epg((TestTempDir() / "no-such-file.ts").string());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("no-such-file.ts"), std::string::npos) << outcome.err;
    EXPECT_TRUE(outcome.out.empty());
}

// ---- The demo stream and the shared captures ----

// Distinct events with a defined start, read from the store here: DVB by network,
// stream, service and event, of the newest version of each sub-table; ATSC by source and
// event.
size_t ExpectedProgrammes(const std::string& input) {
    CAnalyserGraph graph;
    std::string error;
    // EXPECT and not ASSERT, since a fatal assertion needs a function that returns void.
    EXPECT_TRUE(graph.Open(input, error)) << error;
    EXPECT_TRUE(graph.RunToEnd(nullptr, error)) << error;
    auto* pStore = QueryAs<IStoreInspection>(graph.Filter(), IID_IStoreInspection);
    if (pStore == nullptr) return 0;
    // The first element keeps the two systems apart, 0 for DVB and 1 for ATSC. The table id is
    // left out, so an event that is in both the present/following and the schedule tables counts
    // once.
    std::set<std::tuple<int, unsigned, unsigned, unsigned, unsigned>> events;
    {
        // The inner block ends the guard before pStore is released below.
        const CStoreReadGuard guard(pStore);
        for (const ETableList list : {kEitPfList, kEitPfOtherList, kEitScheduleList, kEitScheduleOtherList}) {
            void* pList = nullptr;
            if (FAILED(pStore->GetStoreList(list, &pList))) continue;
            const auto& sections = *static_cast<const CSectionVector*>(pList);
            // Versions are compared only within the same table id, network, stream and service, as
            // each such sub-table counts its own.
            auto subTable = [](const CEitSection* eit) {
                return std::make_tuple(eit->GetTableId(), eit->GetOriginalNetworkId(), eit->GetTransportStreamId(),
                                       eit->GetTableIdExtension());
            };
            std::map<std::tuple<uint8_t, uint16_t, uint16_t, uint16_t>, uint8_t> newest;
            for (const CSection* section : sections) {
                const auto* eit = static_cast<const CEitSection*>(section);
                // An existing entry is left as it is, and the returned position then gives the
                // version held so far.
                const auto [at, inserted] = newest.emplace(subTable(eit), eit->GetVersionNumber());
                // Newer means 1 to 15 steps ahead modulo 32. For 0 against 31 the distance is 1,
                // less 1 gives 0, and 0 is taken. For 5 against 6 it is 31, which is not. An equal
                // version gives 0, and the unsigned subtraction turns that into a huge number, so
                // it fails as well.
                if (((eit->GetVersionNumber() - at->second) & 0x1F) - 1u < 15u) at->second = eit->GetVersionNumber();
            }
            // A second pass is needed because the newest version is known only when all sections
            // of the list have been seen.
            for (const CSection* section : sections) {
                const auto* eit = static_cast<const CEitSection*>(section);
                if (eit->GetVersionNumber() != newest[subTable(eit)]) continue;
                for (const CEitEvent* event : eit->GetEvents())
                    if (event->GetStartTimeMjd() != 0xFFFF || event->GetStartTimeBcd() != 0xFFFFFF)
                        events.emplace(0, eit->GetOriginalNetworkId(), eit->GetTransportStreamId(),
                                       eit->GetTableIdExtension(), event->GetEventId());
            }
        }
        // ATSC events have zeros for network and stream, and the source id takes the place of the
        // service.
        void* pList = nullptr;
        if (SUCCEEDED(pStore->GetStoreList(kAtscEitList, &pList)))
            for (const CSection* section : *static_cast<const CSectionVector*>(pList))
                for (const CAtscEitEvent* event : static_cast<const CAtscEitSection*>(section)->GetEvents())
                    events.emplace(1, 0, 0, static_cast<const CLongSection*>(section)->GetTableIdExtension(),
                                   event->GetEventId());
    }
    pStore->Release();
    return events.size();
}

// Two counts of the same input by different ways: programmes comes from the XMLTV text, expected
// from the section store. The xmltv path is the written guide that the validator reads later.
struct SGuideFile {
    std::string input;
    fs::path xmltv;
    size_t programmes;
    size_t expected;
};

// The XMLTV of the demo stream and of every shared capture and section file, made once.
const std::vector<SGuideFile>& GuideFiles() {
    // Built at the first call and kept, so a failure in here is reported by whichever test calls
    // first.
    static const std::vector<SGuideFile> files = [] {
        // The demo stream must stay the first input: a test below takes front() for it.
        std::vector<std::string> inputs = {WriteTestFile("epg-demo.ts", BuildDemoTransportStream()).string()};
        for (const char* folder : {"ts", "sections"}) {
            // The shared data may be absent; the demo stream is then tested alone.
            if (!fs::exists(TestDataPath(folder))) continue;
            // The set sorts the names, as a directory is listed in no fixed order.
            std::set<std::string> names;
            for (const auto& entry : fs::directory_iterator(TestDataPath(folder))) names.insert(entry.path().string());
            inputs.insert(inputs.end(), names.begin(), names.end());
        }
        std::vector<SGuideFile> made;
        for (const std::string& input : inputs) {
            const SOutcome outcome = Epg(input);
            EXPECT_EQ(outcome.status, 0) << input << ": " << outcome.err;
            const fs::path xmltv = TestTempDir() / ("epg-" + fs::path(input).filename().string() + ".xml");
            FILE* file = std::fopen(xmltv.c_str(), "wb");
            if (file != nullptr) {
                std::fwrite(outcome.out.data(), 1, outcome.out.size(), file);
                std::fclose(file);
            }
            made.push_back({input, xmltv, Count(outcome.out, "<programme "), ExpectedProgrammes(input)});
        }
        return made;
    }();
    return files;
}

TEST(EpgCapturesTest, OneProgrammeForEveryDistinctEventWithADefinedStart) {
    if (!fs::exists(TestDataPath("ts"))) std::printf("shared test data not found: only the demo stream\n");
    for (const SGuideFile& file : GuideFiles()) {
        EXPECT_EQ(file.programmes, file.expected) << file.input;
        std::printf("%s: %zu programme(s)\n", file.input.c_str(), file.programmes);
    }
    // Equal counts of zero would pass the loop above, so the demo stream must have at least one
    // programme.
    EXPECT_GT(GuideFiles().front().programmes, 0u) << "the demo stream has a guide";
}

// tv_validate_file on every guide, with the package's own DTD. Beyond what the DTD asks, it
// calls a guide without any programme an error: such a guide is what the stream holds, so
// that complaint, where it is true, is all it may say.
TEST(EpgCapturesTest, EveryGuideIsValidXmltv) {
    // The validator is an external tool, so the test is skipped where the shell does not find it.
    if (std::system("command -v tv_validate_file >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tv_validate_file not found (Debian package xmltv-util)";
    for (const SGuideFile& file : GuideFiles()) {
        SCOPED_TRACE(file.input);
        // The error output joins the pipe, so that complaints on either stream are read. The time
        // limit ends a validator that hangs, and its status is then not 0.
        const std::string command = "XMLTV_SUPPLEMENT=/usr/share/xmltv timeout 120 tv_validate_file '" +
                                    file.xmltv.string() + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string report;
        char buffer[4096];
        size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) report.append(buffer, count);
        const int status = pclose(pipe);
        std::istringstream lines(report);
        std::string line;
        bool complaints = false;
        while (std::getline(lines, line)) {
            if (line == "Validated ok.") continue;
            // The summary line is accepted only after the complaint about missing programmes, so
            // the one counted error is known to be that one.
            if (line == "1 error found." && complaints) continue;
            if (line == "No programme entries found." && file.programmes == 0) {
                complaints = true;
                continue;
            }
            ADD_FAILURE() << "tv_validate_file: " << line << "\n" << report;
        }
        // The exit status must fit the lines: 0 without a complaint, something else with one. This
        // also catches a validator that fails without printing a word.
        EXPECT_EQ(status == 0, !complaints) << report;
    }
}

}  // namespace

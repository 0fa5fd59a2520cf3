// Writes the seed corpus of every fuzz target: kestrival-fuzz-corpus DIR makes DIR/<target>/
// with one seed per file. The seeds are built here, with the section builder, the demo
// input generator and the packetiser; nothing is copied from captures.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/DemoInput.h"
#include "fuzz/FuzzInputs.h"
#include "platform/runtime/TsDemuxCore.h"
#include "platform/runtime/TsPacketiser.h"
#include "platform/runtime/TsPackets.h"
#include "sections/Crc32.h"
#include "sections/SectionBuilder.h"
#include "sections/SectionFile.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// An ATSC multiple_string_structure of one string with one uncompressed segment.
Bytes Mss(const std::string& text, const char* language = "eng") {
    // The leading byte counts the strings. A caller that wants more than one raises it and appends
    // further strings without their own leading byte, as AddDescriptorSeeds does for mss-2.
    Bytes b = {1};
    // Exactly three bytes are read from language, so it must point to at least three characters.
    b.insert(b.end(), language, language + 3);
    b.push_back(1);  // number_segments
    b.push_back(0);  // compression_type
    b.push_back(0);  // mode
    // The length is one byte, so text must stay within 255 bytes to agree with what is appended.
    // Mss("G") gives 9 bytes: 01, the three of eng, 01, 00, 00, 01 and the letter.
    b.push_back(static_cast<uint8_t>(text.size()));
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

// A DVB text with a character-table byte in front (none when table is 0).
Bytes DvbText(const std::string& text, uint8_t table = 0) {
    Bytes b;
    if (table != 0) b.push_back(table);
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

// The first argument is taken by value and grown, so a vector passed by name stays as it was. Most
// callers pass a braced selector or mode byte as the first argument and the payload as the second.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The service type comes first, then two strings, each behind a one-byte length. ("P", "S") gives
// 01 01 'P' 01 'S'; an empty provider still leaves its length byte, with value 0.
Bytes ServiceDescriptorPayload(const std::string& provider, const std::string& name) {
    Bytes p = {0x01, static_cast<uint8_t>(provider.size())};
    p.insert(p.end(), provider.begin(), provider.end());
    p.push_back(static_cast<uint8_t>(name.size()));
    p.insert(p.end(), name.begin(), name.end());
    return p;
}

// The fixed language code comes first, then name and text, each behind a one-byte length, so
// neither may exceed 255 bytes. ("Title", "Text") gives 3 + 1 + 5 + 1 + 4 = 14 bytes.
Bytes ShortEventPayload(const std::string& name, const std::string& text) {
    Bytes p = {'e', 'n', 'g', static_cast<uint8_t>(name.size())};
    p.insert(p.end(), name.begin(), name.end());
    p.push_back(static_cast<uint8_t>(text.size()));
    p.insert(p.end(), text.begin(), text.end());
    return p;
}

// One section of every table that the pin's dispatch knows, with loops and descriptors
// filled in, so that every decoder starts from something it recognises.
std::map<std::string, Bytes> BuiltSections() {
    // The keys do double duty: main uses them as seed file names and looks the chains up with
    // at(), which throws if a key was renamed here only. The map also fixes the order, by name, in
    // which the sections are joined for the section_file seeds.
    std::map<std::string, Bytes> s;
    // The numbers tie the tables together. Program 1 is on PID 0x0100, where main packetises the
    // PMT below, and the transport stream id 0x0101 comes back in the SDT, the EITs and the
    // virtual channel tables.
    s["pat"] = CSectionBuilder::Long(0x00, 0x0101, 3).U16(0).Pid(0x0010).U16(1).Pid(0x0100).U16(2).Pid(0x0200).Build();
    s["cat"] = CSectionBuilder::Long(0x01, 0xFFFF, 1)
                   .Descriptor(0x09, {0x0B, 0x00, 0xE6, 0x00, 0x01, 0x02})
                   .Build();
    // The PMT is for program 1 of the PAT. Its first stream and its PCR share PID 0x0101, which
    // main also uses for the PES packet. DVB and ATSC descriptors are mixed on purpose of
    // coverage: one section takes both kinds through the stream loops.
    s["pmt"] = CSectionBuilder::Long(0x02, 1, 2)
                   .Pid(0x0101)
                   .BeginLength()
                   .Descriptor(0x09, {0x0B, 0x00, 0xE7, 0x00})
                   .EndLength()
                   .U8(0x02)
                   .Pid(0x0101)
                   .BeginLength()
                   .Descriptor(0x52, {0x01})
                   .Descriptor(0x02, {0x12, 0x34})
                   .EndLength()
                   .U8(0x04)
                   .Pid(0x0102)
                   .BeginLength()
                   .Descriptor(0x0A, {'e', 'n', 'g', 0x01})
                   .Descriptor(0x6A, {0x00})
                   .EndLength()
                   .U8(0x81)
                   .Pid(0x0103)
                   .BeginLength()
                   .Descriptor(0x81, {0x04, 0x28, 0x05, 0x00, 'e', 'n', 'g'})
                   .EndLength()
                   .Build();
    // NIT actual, NIT other and BAT have the same layout: a descriptor loop, then a loop of
    // transport streams, each with descriptors of its own. One body therefore serves the three
    // table ids.
    for (uint8_t id : {0x40, 0x41, 0x4A}) {
        // Only the name descriptor differs: a bouquet is named by tag 0x47, a network by tag 0x40.
        const uint8_t nameTag = id == 0x4A ? 0x47 : 0x40;
        s[id == 0x40 ? "nit" : id == 0x41 ? "nit-other" : "bat"] =
            CSectionBuilder::Long(id, 0x3001, 1)
                .BeginLength()
                .Descriptor(nameTag, DvbText("Network", 0x05))
                .Descriptor(0x4A, {0x01, 0x01, 0x20, 0x85, 0x00, 0x01, 0x0C})
                .EndLength()
                .BeginLength()
                .U16(0x0101)
                .U16(0x2001)
                .BeginLength()
                .Descriptor(0x41, {0x00, 0x01, 0x01, 0x00, 0x02, 0x02})
                .Descriptor(0x43, {0x01, 0x17, 0x20, 0x00, 0x01, 0x92, 0xA2, 0x75, 0x00, 0x03, 0x22})
                .Descriptor(0x44, {0x03, 0x46, 0x00, 0x00, 0xFF, 0xF2, 0x05, 0x27, 0x50, 0x00, 0x02})
                .Descriptor(0x5A, {0x02, 0xFA, 0xF0, 0x80, 0x1F, 0x81, 0x1A, 0xFF, 0xFF, 0xFF, 0xFF})
                .Descriptor(0x83, {0x00, 0x01, 0xFC, 0x01})
                .EndLength()
                .EndLength()
                .Build();
    }
    // The actual SDT carries the PAT's transport stream id 0x0101 and the other one 0x0202, so the
    // two describe different streams. The four bits above each 12-bit loop length hold running
    // status and the scrambling flag: 0x8 is status 4 and free, 0x9 is status 4 and scrambled.
    for (uint8_t id : {0x42, 0x46}) {
        s[id == 0x42 ? "sdt" : "sdt-other"] = CSectionBuilder::Long(id, id == 0x42 ? 0x0101 : 0x0202, 4)
                                                  .U16(0x2001)
                                                  .U8(0xFF)
                                                  .U16(0x0001)
                                                  .U8(0xFF)
                                                  .BeginLength(12, 0x8)
                                                  .Descriptor(0x48, ServiceDescriptorPayload("Provider", "Service One"))
                                                  .Descriptor(0x5D, {'e', 'n', 'g', 2, 'P', 'r', 2, 'S', 'e'})
                                                  .EndLength()
                                                  .U16(0x0002)
                                                  .U8(0xFD)
                                                  .BeginLength(12, 0x9)
                                                  .Descriptor(0x48, ServiceDescriptorPayload("", "\x10\x00\x01Two"))
                                                  .EndLength()
                                                  .Build();
    }
    // Present/following has one table id for the actual stream and one for others, while the
    // schedules have ranges of ids. The first and last id of both ranges, 0x50 to 0x5F and 0x60 to
    // 0x6F, are built so that a wrong bound in a dispatch shows at its edge.
    const std::map<uint8_t, std::string> eits = {{0x4E, "eit-pf"}, {0x4F, "eit-pf-other"}, {0x50, "eit-schedule"},
                                                 {0x5F, "eit-schedule-last"}, {0x60, "eit-schedule-other"},
                                                 {0x6F, "eit-schedule-other-last"}};
    for (const auto& [id, name] : eits) {
        // Times are a 16-bit day number and six BCD digits: 0x123000 is 12:30:00 and the duration
        // 0x013000 is one and a half hours. The second event has an empty descriptor loop, so that
        // a decoder also meets a length of 0 at the end of the section.
        s[name] = CSectionBuilder::Long(id, 0x0001, 2)
                      .U16(0x0101)
                      .U16(0x2001)
                      .U8(0)
                      .U8(id)
                      .U16(0x1001)
                      .U16(0xEA2B)
                      .U24(0x123000)
                      .U24(0x013000)
                      .BeginLength(12, 0x8)
                      .Descriptor(0x4D, ShortEventPayload("Title", "Text of the event"))
                      .Descriptor(0x4E, {0x00, 'e', 'n', 'g', 0x04, 0x01, 'D', 0x01, 'I', 0x04, 'M', 'o', 'r', 'e'})
                      .Descriptor(0x54, {0x10, 0x00})
                      .Descriptor(0x55, {'G', 'B', 'R', 0x08})
                      .Descriptor(0x50, {0xF1, 0x03, 0x01, 'e', 'n', 'g'})
                      .EndLength()
                      .U16(0x1002)
                      .U16(0xEA2B)
                      .U24(0x133000)
                      .U24(0x003000)
                      .BeginLength(12, 0x2)
                      .EndLength()
                      .Build();
    }
    // A TDT has only the five bytes of UTC time and no CRC_32, which is why DemoStreamSections
    // lets table_id 0x70 through without a check.
    s["tdt"] = CSectionBuilder::Short(0x70).U16(0xEA2B).U24(0x123456).Build();
    // The TOT is a short section too, yet it ends in a CRC_32, hence the second argument.
    s["tot"] = CSectionBuilder::Short(0x73, true)
                   .U16(0xEA2B)
                   .U24(0x123456)
                   .BeginLength()
                   .Descriptor(0x58, {'G', 'B', 'R', 0x02, 0x01, 0x00, 0xEA, 0x2B, 0x01, 0x00, 0x00, 0x00, 0x00})
                   .EndLength()
                   .Build();
    s["stuffing"] = CSectionBuilder::Short(0x72).Bytes(Bytes(16, 0xFF)).Build();
    s["sit"] = CSectionBuilder::Long(0x7F, 0xFFFF, 1)
                   .BeginLength()
                   .Descriptor(0x63, {0xC0, 0x10, 0x00, 0xC0, 0x10, 0x00, 0xC0, 0x10})
                   .EndLength()
                   .U16(0x0001)
                   .BeginLength(12, 0x8)
                   .Descriptor(0x48, ServiceDescriptorPayload("P", "S"))
                   .EndLength()
                   .Build();
    s["ecm"] = CSectionBuilder::Short(0x80).Bytes({0x01, 0x02, 0x03, 0x04, 0x05}).Build();
    s["emm"] = CSectionBuilder::Short(0x82).Bytes({0x10, 0x20, 0x30}).Build();
    // The count of 4 must match the entries that follow, since a decoder walks by it. In each
    // entry 0xE0 sets the three reserved bits above a 5-bit version: 0xE0 | 5 is 0xE5. The empty
    // loop after the last entry belongs to the table as a whole.
    s["mgt"] = CSectionBuilder::Long(0xC7, 0x0000, 5)
                   .U8(0)
                   .U16(4)
                   .U16(0x0000)  // TVCT
                   .Pid(0x1FFB)
                   .U8(0xE0 | 5)
                   .U32(200)
                   .BeginLength()
                   .EndLength()
                   .U16(0x0100)  // EIT-0
                   .Pid(0x1D00)
                   .U8(0xE0 | 1)
                   .U32(400)
                   .BeginLength()
                   .EndLength()
                   .U16(0x0200)  // ETT-0
                   .Pid(0x1E00)
                   .U8(0xE0 | 1)
                   .U32(300)
                   .BeginLength()
                   .EndLength()
                   .U16(0x0301)  // RRT region 1
                   .Pid(0x1FFB)
                   .U8(0xE0)
                   .U32(100)
                   .BeginLength()
                   .EndLength()
                   .BeginLength()
                   .EndLength()
                   .Build();
    for (uint8_t id : {0xC8, 0xC9}) {
        // The builder is a named object here, unlike the single chains elsewhere, because the
        // channels are added to it in a loop.
        CSectionBuilder vct = CSectionBuilder::Long(id, 0x0101, 2);
        // The second byte is the number of channels and must agree with the bound of the loop
        // below.
        vct.U8(0).U8(2);
        // Major and minor channel numbers are 10-bit fields at bits 18 and 8 of one word, under
        // four reserved bits. For channel 0 that is 0xF0000000 + 0x1C0000 + 0x100 + 0x04 =
        // 0xF01C0104, channel 7-1. The last 16-bit field before the descriptors is the source id,
        // channel + 1, so the first channel is source 1, the one that the ATSC EIT and both ETTs
        // refer to.
        for (int channel = 0; channel < 2; ++channel) {
            vct.Bytes({0, 'K', 0, 'E', 0, 'S', 0, 'T', 0, static_cast<uint8_t>('0' + channel), 0, 0, 0, 0})
                .U32(0xF0000000u | (7u << 18) | (static_cast<uint32_t>(channel + 1) << 8) | 0x04)
                .U32(0)
                .U16(0x0101)
                .U16(static_cast<uint16_t>(channel + 1))
                .U16(0x0D02 | (channel == 0 ? 0x4000 : 0))
                .U16(static_cast<uint16_t>(channel + 1))
                .BeginLength(12, 0xF)
                .Descriptor(0xA0, Mss("Long Name"))
                .Descriptor(0xA1, {0xE1, 0x01, 0x02, 0x02, 0xE1, 0x01, 'e', 'n', 'g', 0x81, 0xE1, 0x02, 'e', 'n', 'g'})
                .EndLength();
        }
        // The table has a descriptor loop of its own after the channels, and its length field is
        // present even when it is empty.
        vct.BeginLength(12, 0xF).EndLength();
        s[id == 0xC8 ? "tvct" : "cvct"] = vct.Build();
    }
    // The low byte of 0xFF01 is rating region 1, the region that the MGT announces with type
    // 0x0301. Each text stands behind a one-byte length. In 0xF2 the low four bits give the number
    // of rating values, 2, so two pairs of short and full text follow: G with General, R with
    // Restricted.
    s["rrt"] = CSectionBuilder::Long(0xCA, 0xFF01, 1)
                   .U8(0)
                   .BeginLength(8)
                   .Bytes(Mss("USA"))
                   .EndLength()
                   .U8(1)
                   .BeginLength(8)
                   .Bytes(Mss("MPAA"))
                   .EndLength()
                   .U8(0xF2)
                   .BeginLength(8)
                   .Bytes(Mss("G"))
                   .EndLength()
                   .BeginLength(8)
                   .Bytes(Mss("General"))
                   .EndLength()
                   .BeginLength(8)
                   .Bytes(Mss("R"))
                   .EndLength()
                   .BeginLength(8)
                   .Bytes(Mss("Restricted"))
                   .EndLength()
                   .BeginLength(12, 0xF)
                   .EndLength()
                   .Build();
    // The extension is source 1, the first channel of the VCTs. 0xC001 is event id 1 under two
    // reserved bits. The 24-bit word packs two reserved bits, the ETM location at bit 20 and a
    // 20-bit length: 0xC00E10 | 0x100000 is 0xD00E10, location 1 and 0xE10 = 3600 seconds.
    s["atsc-eit"] = CSectionBuilder::Long(0xCB, 0x0001, 1)
                        .U8(0)
                        .U8(1)
                        .U16(0xC001)
                        .U32(1300000000)
                        .U24(0xC00E10 | (1u << 20))
                        .BeginLength(8)
                        .Bytes(Mss("Event Title"))
                        .EndLength()
                        .BeginLength(12, 0xF)
                        .Descriptor(0x87, {0xC1, 0x01, 0x01, 0xF1, 0x00})
                        .Descriptor(0x86, {0xC1, 'e', 'n', 'g', 0x80, 0x3F, 0xFF})
                        .Descriptor(0x81, {0x04, 0x28, 0x05, 0x00})
                        .EndLength()
                        .Build();
    // The ETM id joins the source id in the upper half, the event id from bit 2 and the value 2 in
    // the low bits, which marks an event. Source 1 with event 1 gives 0x00010006, matching the
    // ATSC EIT above.
    s["ett"] = CSectionBuilder::Long(0xCC, 0x0000, 1).U8(0).U32((1u << 16) | (1u << 2) | 2).Bytes(Mss("Event text")).Build();
    // For a channel's text the lower half of the id is zero, so source 1 gives 0x00010000.
    s["ett-channel"] = CSectionBuilder::Long(0xCC, 0x0000, 1).U8(0).U32(1u << 16).Bytes(Mss("Channel text")).Build();
    // The descriptor follows the fixed fields directly, without BeginLength: an STT has no length
    // field for its descriptors, which run up to the CRC_32.
    s["stt"] = CSectionBuilder::Long(0xCD, 0x0000, 0)
                   .U8(0)
                   .U32(1300000000)
                   .U8(18)
                   .U16(0x8000)
                   .Descriptor(0xAA, {0x01, 0x02})
                   .Build();
    return s;
}

// The sections that the demo multiplex carries, each once, from every PID.
std::vector<Bytes> DemoStreamSections() {
    // The set recognises repeats and the vector keeps the order of first appearance, which numbers
    // the demo seeds in main. The sink is declared before the demultiplexer that is given its
    // address, so it is destroyed after it.
    struct CCollect : ITsDemuxSink {
        std::set<Bytes> seen;
        std::vector<Bytes> sections;
        void OnSection(uint16_t, const uint8_t* section, size_t length) override {
            Bytes bytes(section, section + length);
            if (seen.insert(bytes).second) sections.push_back(bytes);
        }
        void OnPesPayload(uint16_t, const uint8_t*, size_t, bool) override {}
    } collect;
    CTsDemuxCore core(&collect);
    const Bytes ts = BuildDemoTransportStream();
    // The condition admits whole packets only, so an incomplete tail is not read.
    for (size_t i = 0; i + kTsPacketSize <= ts.size(); i += kTsPacketSize) {
        const uint16_t pid = CTsPacket(ts.data() + i).GetPid();
        // A PID is mapped when its first packet turns up and before that packet is pushed, so a
        // section starting there is not lost. PIDs that carry PES are mapped for sections too, and
        // what comes out of them has to be sorted out below.
        if (core.GetPidMode(pid) == ETsPidMode::None) core.MapPid(pid, ETsPidMode::Psi);
        core.PushPacket(ts.data() + i);
    }
    std::vector<Bytes> kept;
    // The CRC_32 separates real sections from bytes that merely looked like one. The size test
    // comes first because it also covers the read of s[0]. Sections without a CRC_32 other than
    // the TDT are dropped along with the chance finds.
    for (const Bytes& s : collect.sections)
        if (s.size() >= 3 && (s[0] == 0x70 || CheckSectionCrc(s.data(), s.size()))) kept.push_back(s);
    return kept;
}

void WriteSeed(const fs::path& dir, const std::string& name, const Bytes& bytes) {
    // The directory must exist already, as a file stream does not create one. A seed of the same
    // name is replaced. Binary mode keeps bytes such as 0x0A unchanged on every platform.
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A process_section input: the flags byte, the clock, then the sections.
Bytes SectionInput(uint8_t flags, const std::vector<Bytes>& sections) {
    Bytes in = {flags};
    // The highest byte goes first, as the target reads it: 1300000100 is 0x4D7C6D64, written as 4D
    // 7C 6D 64. With the flags this makes the kInputHeaderBytes bytes that precede the first
    // section.
    for (int i = 0; i < 4; ++i) in.push_back(static_cast<uint8_t>(1300000100u >> (24 - 8 * i)));
    // No separator or count is written, because the target finds each boundary from the length in
    // the section's own header.
    for (const Bytes& s : sections) in.insert(in.end(), s.begin(), s.end());
    return in;
}

// descriptors: every tag of both contexts, descriptors as tables carry them, and texts.
void AddDescriptorSeeds(const fs::path& dir) {
    // Every tag of both contexts, with a short payload of language code and text bytes.
    for (int context = 0; context < 2; ++context) {
        // The counter is an int because an 8-bit one would wrap at 255 and the loop would not end.
        for (int tag = 0; tag < 256; ++tag) {
            // The context doubles as the selector byte, being below 8. The length 6 covers the
            // bytes from 0x01 to 0x41. A decoder that takes the 0x02 after the language code as a
            // length finds only one byte left, which leads it to its bounds check.
            Bytes small = {static_cast<uint8_t>(context), static_cast<uint8_t>(tag), 6, 0x01, 'e', 'n', 'g', 0x02, 0x41};
            WriteSeed(dir, "c" + std::to_string(context) + "-tag" + std::to_string(tag), small);
        }
    }
    // These go under context 0, the DVB one. The payloads are complete, unlike the uniform one
    // above, so that mutation starts from descriptors whose inner lengths add up.
    const std::vector<std::pair<uint8_t, Bytes>> real = {
        {0x48, ServiceDescriptorPayload("Provider", "Name")},
        {0x4D, ShortEventPayload("Title", "Text")},
        {0x4E, {0x00, 'e', 'n', 'g', 0x04, 0x01, 'D', 0x01, 'I', 0x02, 'M', 'o'}},
        {0x58, {'G', 'B', 'R', 0x02, 0x01, 0x00, 0xEA, 0x2B, 0x01, 0x00, 0x00, 0x00, 0x00}},
        {0x43, {0x01, 0x17, 0x20, 0x00, 0x01, 0x92, 0xA2, 0x75, 0x00, 0x03, 0x22}},
        {0x5A, {0x02, 0xFA, 0xF0, 0x80, 0x1F, 0x81, 0x1A, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0x0A, {'e', 'n', 'g', 0x01, 'd', 'e', 'u', 0x00}},
        {0x09, {0x0B, 0x00, 0xE6, 0x00, 0x01, 0x02}},
        {0x50, {0xF1, 0x03, 0x01, 'e', 'n', 'g', 'S', 't'}},
        {0x5D, {'e', 'n', 'g', 2, 'P', 'r', 2, 'S', 'e'}},
        {0x6F, {0x00, 0x01, 0x02}},
    };
    // The descriptor length is taken from the payload, so an entry can be edited without counting.
    // The file is named by the tag in decimal, 0x48 as dvb-72, so a second entry with the same tag
    // would overwrite the first.
    for (const auto& [tag, payload] : real) {
        Bytes d = {0, tag, static_cast<uint8_t>(payload.size())};
        d.insert(d.end(), payload.begin(), payload.end());
        WriteSeed(dir, "dvb-" + std::to_string(tag), d);
    }
    const std::vector<std::pair<uint8_t, Bytes>> atsc = {
        {0x81, {0x04, 0x28, 0x05, 0x00, 'e', 'n', 'g'}},
        {0x86, {0xC2, 'e', 'n', 'g', 0x80, 0x3F, 0xFF, 's', 'p', 'a', 0x01, 0x3F, 0xFF}},
        {0x87, {0xC1, 0x01, 0x02, 0xF1, 0x01, 0xF2, 0x00}},
        {0xA0, Mss("Extended")},
        {0xA1, {0xE1, 0x01, 0x02, 0x02, 0xE1, 0x01, 'e', 'n', 'g', 0x81, 0xE1, 0x02, 'e', 'n', 'g'}},
        {0xA3, Mss("Component")},
    };
    for (const auto& [tag, payload] : atsc) {
        // The leading 1 selects the ATSC context, where the DVB list above uses 0.
        Bytes d = {1, tag, static_cast<uint8_t>(payload.size())};
        d.insert(d.end(), payload.begin(), payload.end());
        WriteSeed(dir, "atsc-" + std::to_string(tag), d);
    }
    // Multiple strings and DVB texts under their selector bytes.
    WriteSeed(dir, "mss", Cat({fuzz_inputs::kMultipleStringSelector}, Mss("Some text")));
    Bytes twoLanguages = Mss("One");
    // The count goes up to 2 to cover the French string appended below.
    twoLanguages[0] = 2;
    const Bytes french = Mss("Deux", "fra");
    // The copy starts at the second byte to leave out the count of the French structure, which
    // would otherwise be read as the start of a language code. The result is 11 bytes for the
    // first string with the count and 11 for the second.
    twoLanguages.insert(twoLanguages.end(), french.begin() + 1, french.end());
    WriteSeed(dir, "mss-2", Cat({fuzz_inputs::kMultipleStringSelector}, twoLanguages));
    // Table 0 stands for text without a table byte, and 0x20 is just a mark for the accent sample
    // below, since a table byte is always less than 0x20. The plain sample serves the values that
    // no line below replaces.
    for (uint8_t table : {0x00, 0x01, 0x05, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x1F, 0x20}) {
        Bytes text = DvbText("Text \x86on\x87 \x8A line", table);
        // Two-byte characters are mixed with a single-byte letter. The pair 0xD6 0x41 has a second
        // byte in the ASCII range, and the final 0xA2 has no second byte at all, so a decoder must
        // check before reading on.
        if (table == 0x12 || table == 0x13) text = {table, 'A', 0xC7, 0xD1, 0xE0, 0x8A, 0xD6, 0x41, 0xA2};
        // This sample has no table byte. In the default table an accent comes before its letter,
        // as 0xC8 before u; the last 0xC8 has no letter after it.
        if (table == 0x20) text = {'f', 0xC8, 'u', 'r', ' ', 0xC2, 'e', 0xE9, 0xAA, 0xA4, 0xC8};
        // Table byte 0x10 takes two more bytes that choose the table, here 0x00 0x02, so the text
        // starts at the fourth byte.
        if (table == 0x10) text = {0x10, 0x00, 0x02, 'T', 'e', 'x', 't'};
        // After the table byte the text is 16-bit units, high byte first, and their number is
        // whole: eight bytes make four units.
        if (table == 0x11 || table == 0x14) text = {table, 0x00, 'A', 0x00, 0xE9, 0x00, 0x8A, 0x30, 0x42};
        if (table == 0x15) text = {0x15, 'U', 0xC3, 0xA9, 0xE2, 0x82, 0xAC};
        WriteSeed(dir, "dvbstring-" + std::to_string(table), Cat({fuzz_inputs::kDvbStringSelector}, text));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path sections = root / "process_section", descriptors = root / "descriptors",
                   demuxCore = root / "demux_core", demuxFilter = root / "demux_filter",
                   sectionFile = root / "section_file", registry = root / "registry";
    // This has to come before the first WriteSeed. Directories that exist are accepted, so the
    // program can be run again on the same DIR.
    for (const fs::path& dir : {sections, descriptors, demuxCore, demuxFilter, sectionFile, registry})
        fs::create_directories(dir);

    const std::map<std::string, Bytes> built = BuiltSections();
    const std::vector<Bytes> demo = DemoStreamSections();

    // process_section: each table alone, patched and raw; the chains whose handlers need
    // what came before (SDT actual after PAT and PMT); the demo multiplex's sections.
    for (const auto& [name, bytes] : built) {
        // The same section is written twice. With flags 0 the target sets current_next_indicator
        // and recomputes the CRC_32, also after mutation; with kRawSections the bytes reach the
        // pin as they are, so the rejecting paths are exercised as well.
        WriteSeed(sections, name, SectionInput(0, {bytes}));
        WriteSeed(sections, name + "-raw", SectionInput(fuzz_inputs::kRawSections, {bytes}));
    }
    WriteSeed(sections, "chain-psi-sdt",
              SectionInput(0, {built.at("pat"), built.at("pmt"), built.at("cat"), built.at("sdt"), built.at("sdt-other")}));
    WriteSeed(sections, "chain-dvb",
              SectionInput(0, {built.at("nit"), built.at("bat"), built.at("eit-pf"), built.at("eit-schedule"),
                               built.at("tdt"), built.at("tot")}));
    WriteSeed(sections, "chain-atsc",
              SectionInput(0, {built.at("mgt"), built.at("tvct"), built.at("cvct"), built.at("atsc-eit"),
                               built.at("ett"), built.at("ett-channel"), built.at("stt"), built.at("rrt")}));
    WriteSeed(sections, "chain-clear", SectionInput(fuzz_inputs::kClearAfter, {built.at("pat"), built.at("pmt")}));
    WriteSeed(sections, "chain-resets",
              SectionInput(fuzz_inputs::kResetAtsc | fuzz_inputs::kResetDvb, {built.at("pat"), built.at("mgt")}));
    // One section per seed keeps the inputs small and lets the fuzzer combine them itself.
    for (size_t i = 0; i < demo.size(); ++i) WriteSeed(sections, "demo-" + std::to_string(i), SectionInput(0, {demo[i]}));

    AddDescriptorSeeds(descriptors);

    // demux_core and demux_filter: a mode byte, then the stream bytes. Short captures of the
    // demo multiplex and of the built tables on their PIDs, in all three packet sizes.
    Bytes tables;
    {
        // Each PID has its own packetiser, and all append to the same buffer. The PIDs therefore
        // follow one another in blocks, the PAT first, and are not interleaved as in a broadcast.
        CTsPacketiser psi(0x0000), pmt(0x0100), si(0x0011), atsc(0x1FFB);
        psi.AddSection(built.at("pat"), tables);
        pmt.AddSections({built.at("pmt"), built.at("cat")}, tables);
        si.AddSections({built.at("sdt"), built.at("nit"), built.at("tdt")}, tables);
        atsc.AddSections({built.at("mgt"), built.at("tvct"), built.at("stt")}, tables);
        CTsPacketiser es(0x0101);
        // The 300 payload bytes exceed what one transport packet can hold, so the PES packet has
        // to be continued in a second one.
        es.AddPes(BuildPesPacket(0xE0, Bytes(300, 0x55), {0x21, 0x00, 0x01, 0x00, 0x01}), tables);
    }
    const Bytes demoTs = BuildDemoTransportStream();
    // At most the first 40 packets are kept. The minimum guards the iterator arithmetic if the
    // demo stream is shorter than that.
    const Bytes demoHead(demoTs.begin(), demoTs.begin() + static_cast<std::ptrdiff_t>(
                                                              std::min<size_t>(demoTs.size(), 40 * kTsPacketSize)));
    for (const fs::path& dir : {demuxCore, demuxFilter}) {
        // The sizes are the plain packet, the one with 4 extra bytes and the one with 16 extra
        // bytes. The mode bytes 0 and 1 leave bit 0x80 clear, so demux_filter takes what follows
        // as a stream and not as a section file.
        for (size_t size : {188u, 192u, 204u}) {
            WriteSeed(dir, "tables-" + std::to_string(size), Cat({0}, WrapTsPackets(tables, size)));
            WriteSeed(dir, "demo-" + std::to_string(size), Cat({1}, WrapTsPackets(demoHead, size)));
        }
        // The 2 is the mode byte. The four bytes after it hold 0x47 at offsets 0 and 3, while the
        // real packets start at offset 4, so a reader that trusts the first sync byte it meets
        // ends up out of step.
        Bytes garbage = Cat(Bytes{2, 0x47, 0x00, 0x13, 0x47}, tables);
        WriteSeed(dir, "garbage-front", garbage);
    }
    WriteSeed(demuxFilter, "section-file", Cat({fuzz_inputs::kSectionFileMode}, BuildDemoSections()));

    // section_file: the demo section file, the built tables back to back, a damaged tail.
    WriteSeed(sectionFile, "demo", BuildDemoSections());
    Bytes all;
    for (const auto& [name, bytes] : built) all = Cat(all, bytes);
    WriteSeed(sectionFile, "tables", all);
    // The half is counted in bytes without regard to section boundaries, so the last section may
    // break off in the middle.
    WriteSeed(sectionFile, "cut", Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(all.size() / 2)));

    // registry: files as the registry writes them.
    const std::string file =
        "KESTRIVAL REGISTRY 1\n"
        "key \"CLSID\"\n"
        "key \"CLSID\" \"{82801A43-A5CA-4EC6-9CA5-500E336ECCC9}\"\n"
        "default sz \"Kestrival PSIP/SI Filter\"\n"
        "key \"CLSID\" \"{82801A43-A5CA-4EC6-9CA5-500E336ECCC9}\" \"InprocServer32\"\n"
        "default sz \"/usr/lib/Morvanel.ax\"\n"
        "value \"ThreadingModel\" sz \"Both\"\n"
        "value \"Merit\" dword 2097152\n"
        "value \"Escapes\" sz \"a\\\\b\\\"c\\x41\"\n"
        "end\n";
    // The range ends with the text's last newline; the terminating null of the string is not
    // written.
    WriteSeed(registry, "module", Bytes(file.begin(), file.end()));
    // The first and last lines alone make the smallest file of this form, one without a key.
    const std::string empty = "KESTRIVAL REGISTRY 1\nend\n";
    WriteSeed(registry, "empty", Bytes(empty.begin(), empty.end()));
    return 0;
}

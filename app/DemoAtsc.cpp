// The demo multiplex's ATSC PSIP: MGT, TVCT, STT and RRT on the base PID, the EITs and
// ETTs on the PIDs that the MGT names.
#include <iterator>
#include <string>
#include <string_view>

#include "app/DemoTables.h"
#include "sections/SectionBuilder.h"

namespace demo_input {
namespace {

// Turns a short channel list into finished ATSC sections, grouped by the PID that carries them.
// AtscTables is the entry point: it builds the EITs, ETTs, TVCT and RRT first, because the MGT
// that announces them needs their sizes in bytes. Streams come from Programmes() and events from
// Guide(), joined to a channel by its program number. Within the ATSC tables the source_id takes
// over as the key that ties a channel to its events and texts.
constexpr uint16_t kBasePid = 0x1FFB;
constexpr uint16_t kChannelEttPid = 0x1D04;
// The index is k of EIT-k; kEventEttPids runs in step with it, and both need as many entries as
// AtscTables builds slots.
constexpr uint16_t kEitPids[] = {0x1D00, 0x1D01};
constexpr uint16_t kEventEttPids[] = {0x1D10, 0x1D11};
// Must be the same in the RRT's extension, its MGT table type and each advisory, or a receiver
// cannot look the rating up.
constexpr uint8_t kRatingRegion = 0x05;
constexpr int64_t kSlot = 3 * 3600;  // each EIT-k covers three hours

// A multiple_string_structure of one string in one uncompressed segment.
Bytes MultipleString(std::string_view text, std::string_view language = "eng") {
    Bytes b = {0x01};
    for (char c : language) b.push_back(static_cast<uint8_t>(c));
    // One segment, no compression, mode 0, then the byte count. The count is one byte, so a text
    // may have at most 255 bytes; an empty text still gives a structure of 8 bytes.
    Append(b, {0x01, 0x00, 0x00, static_cast<uint8_t>(text.size())});
    for (char c : text) b.push_back(static_cast<uint8_t>(c));
    return b;
}

// A PSIP section: section_syntax_indicator and private_indicator set, protocol_version 0.
CSectionBuilder PsipSection(uint8_t tableId, uint16_t extension, uint8_t version = 0) {
    CSectionBuilder b = CSectionBuilder::Long(tableId, extension, version);
    b.SyntaxBits(true, true);
    b.U8(0x00);  // protocol_version
    return b;
}

// GPS time has no leap seconds, so the offset is added here; the STT sends the same offset for the
// receiver to subtract again.
uint32_t GpsSeconds(int64_t utc) { return static_cast<uint32_t>(utc - kGpsEpoch + kGpsUtcOffset); }

struct SChannel {
    uint16_t major, minor;
    // Tvct writes exactly seven UTF-16 units: a shorter name is padded with zeros, a longer one is
    // cut.
    std::u16string_view shortName;
    uint16_t programNumber;
    // Need not follow the program number: channel 7.1 has source 1 but program 0x0104.
    uint16_t sourceId;
    uint8_t serviceType;  // 0x02 digital television, 0x03 audio
    const char* longName;
    const char* text;     // the channel ETT
};

const std::vector<SChannel>& Channels() {
    static const std::vector<SChannel> channels = {
        {7, 1, u"KDMO", 0x0104, 1, 0x02, "Kestrival Demo Four",
         "KDMO Four: news at 6:30 and 10, quiz night and the best drama every evening."},
        {7, 2, u"KDMO-1", 0x0101, 2, 0x02, "Kestrival Demo One",
         "Demo One: magazines, films and the evening news, in English and French."},
        {7, 3, u"KDMO-R", 0x0103, 3, 0x03, "Kestrival Demo Radio", "Demo Radio: music all day and all night."},
    };
    return channels;
}

const SProgramme& ProgrammeOf(uint16_t programNumber) {
    for (const SProgramme& p : Programmes())
        if (p.programNumber == programNumber) return p;
    // An unknown number falls back to the first programme, so the list must not be empty.
    return Programmes().front();
}

uint32_t EventEtmId(uint16_t sourceId, uint16_t eventId) {
    // The low bits 10 mark an event's text, 00 a channel's. Source 1 with event 0x0401 gives
    // 0x00011006. An event id above 14 bits would run into the source id.
    return (uint32_t{sourceId} << 16) | (uint32_t{eventId} << 2) | 0x2;
}

Section Tvct() {
    CSectionBuilder tvct = PsipSection(0xC8, kTransportStreamId);
    tvct.U8(static_cast<uint8_t>(Channels().size()));
    for (const SChannel& c : Channels()) {
        for (size_t n = 0; n < 7; ++n) tvct.U16(n < c.shortName.size() ? c.shortName[n] : 0x0000);
        // Four reserved bits, then major and minor with ten bits each, over three bytes: 7.1
        // becomes F0 1C 01.
        tvct.U8(static_cast<uint8_t>(0xF0 | (c.major >> 6)));
        tvct.U8(static_cast<uint8_t>(((c.major & 0x3F) << 2) | (c.minor >> 8)));
        tvct.U8(static_cast<uint8_t>(c.minor));
        tvct.U8(0x04);   // 8-VSB
        tvct.U32(0);     // carrier_frequency, no longer used
        tvct.U16(kTransportStreamId).U16(c.programNumber);
        tvct.U8(0x4D);   // ETM_location 1 (in this stream), not access controlled, not hidden, in the guide
        // The two top bits complete the reserved field begun in the byte before, which leaves six
        // bits for the service type.
        tvct.U8(static_cast<uint8_t>(0xC0 | c.serviceType));
        tvct.U16(c.sourceId);

        const SProgramme& programme = ProgrammeOf(c.programNumber);
        // PCR PID and stream count, followed by six bytes for each stream; the 0xE0 fills the
        // three reserved bits above a 13-bit PID.
        Bytes location = {static_cast<uint8_t>(0xE0 | (programme.pcrPid >> 8)), static_cast<uint8_t>(programme.pcrPid),
                          static_cast<uint8_t>(programme.streams.size())};
        for (const SStream& s : programme.streams) {
            Append(location, {s.streamType, static_cast<uint8_t>(0xE0 | (s.pid >> 8)), static_cast<uint8_t>(s.pid)});
            // The language field has a fixed width, so a stream without one gets three zero bytes.
            // The explicit length keeps them: a plain C string would end at the first zero.
            const std::string_view language = s.language != nullptr ? s.language : std::string_view("\0\0\0", 3);
            for (char ch : language) location.push_back(static_cast<uint8_t>(ch));
        }
        const Bytes descriptors = [&] {
            Bytes d = Descriptor(0xA0, MultipleString(c.longName));
            Append(d, Descriptor(0xA1, location));
            return d;
        }();
        // Six reserved bits over a 10-bit length, so a channel's descriptors may take up to 1023
        // bytes.
        tvct.U16(static_cast<uint16_t>(0xFC00 | descriptors.size())).Bytes(descriptors);
    }
    tvct.U16(0xFC00);  // no additional descriptors
    return tvct.Build();
}

Section Stt(int64_t now) {
    CSectionBuilder stt = PsipSection(0xCD, 0x0000);
    stt.U32(GpsSeconds(now)).U8(kGpsUtcOffset);
    stt.U8(0x60 | 14).U8(2);  // standard time; the next change on the 14th at 2 o'clock
    return stt.Build();
}

Section Rrt() {
    struct SDimension {
        const char* name;
        bool graduated;
        std::vector<std::pair<const char*, const char*>> values;
    };
    // The position of a value is the number that AtscEventDescriptors sends, as is the position of
    // a dimension: Age 3 means "12", Content 1 means "V". Reordering the lists changes the meaning
    // of every advisory.
    const std::vector<SDimension> dimensions = {
        {"Age", true, {{"", ""}, {"All", "All ages"}, {"6", "Age 6 and over"}, {"12", "Age 12 and over"},
                       {"16", "Age 16 and over"}, {"18", "Adults only"}}},
        {"Content", false, {{"", ""}, {"V", "Violence"}, {"L", "Strong language"}}},
    };
    CSectionBuilder rrt = PsipSection(0xCA, 0xFF00 | kRatingRegion);
    const Bytes region = MultipleString("Kestrival Demo Ratings");
    rrt.U8(static_cast<uint8_t>(region.size())).Bytes(region);
    rrt.U8(static_cast<uint8_t>(dimensions.size()));
    for (const SDimension& d : dimensions) {
        const Bytes name = MultipleString(d.name);
        rrt.U8(static_cast<uint8_t>(name.size())).Bytes(name);
        // Bit 4 is the graduated flag and the low four bits are the count, so a dimension holds at
        // most 15 values. Age gives 0xF6, Content 0xE3.
        rrt.U8(static_cast<uint8_t>(0xE0 | (d.graduated ? 0x10 : 0x00) | d.values.size()));
        for (auto [abbrev, full] : d.values) {
            const Bytes a = MultipleString(abbrev);
            const Bytes f = MultipleString(full);
            rrt.U8(static_cast<uint8_t>(a.size())).Bytes(a).U8(static_cast<uint8_t>(f.size())).Bytes(f);
        }
    }
    rrt.U16(0xFC00);  // no descriptors
    return rrt.Build();
}

// The events of a channel that start in EIT-k's three hours.
std::vector<const SGuideEvent*> SlotEvents(const SChannel& c, int64_t slotStart) {
    std::vector<const SGuideEvent*> events;
    // The slot is half open, so an event that starts on a boundary falls in the later slot alone.
    // The pointers stay valid because the guides are static.
    for (const SGuideEvent& e : Guide(c.programNumber))
        if (e.start >= slotStart && e.start < slotStart + kSlot) events.push_back(&e);
    return events;
}

Bytes AtscEventDescriptors(const SChannel& c, const SGuideEvent& e) {
    Bytes d;
    // AC-3 audio of the channel's main AC-3 stream.
    for (const SStream& s : ProgrammeOf(c.programNumber).streams) {
        if (s.streamType != 0x81) continue;
        // Steps from tag to tag by the length byte. For KDMO Four the stream identifier takes 3
        // bytes, so the AC-3 descriptor is found at offset 3 and copied with its header.
        for (size_t at = 0; at + 2 <= s.descriptors.size(); at += 2u + s.descriptors[at + 1])
            if (s.descriptors[at] == 0x81) {
                const auto begin = s.descriptors.begin() + static_cast<std::ptrdiff_t>(at);
                Append(d, Bytes(begin, begin + 2 + s.descriptors[at + 1]));
            }
        // Later AC-3 streams are ignored; a channel without one simply gets no audio descriptor.
        break;
    }
    if (c.serviceType == 0x02)  // CEA-708 captions in English and Spanish
        Append(d, Descriptor(0x86, {0xE2, 'e', 'n', 'g', 0xC1, 0x7F, 0xFF, 's', 'p', 'a', 0xC2, 0x7F, 0xFF}));
    if (e.minimumAge > 0) {
        // Index into the RRT's Age values: 12 gives 3 ("12"), 16 gives 4 ("16"), any lower age
        // gives 2 ("6").
        const uint8_t age = e.minimumAge >= 16 ? 4 : e.minimumAge >= 12 ? 3 : 2;
        // The second byte counts the dimension pairs and must agree with the condition below. Age
        // 16 gives 05 02 00 F4 01 F1, age 12 gives 05 01 00 F3.
        Bytes region = {kRatingRegion, static_cast<uint8_t>(e.minimumAge >= 16 ? 2 : 1), 0x00,
                        static_cast<uint8_t>(0xF0 | age)};
        if (e.minimumAge >= 16) Append(region, {0x01, 0xF1});
        const std::string text = std::to_string(e.minimumAge) + (e.minimumAge >= 16 ? "+ V" : "+");
        const Bytes description = MultipleString(text);
        region.push_back(static_cast<uint8_t>(description.size()));
        Append(region, description);
        Bytes advisory = {0xC1};
        Append(advisory, region);
        Append(d, Descriptor(0x87, advisory));
    }
    return d;
}

Section AtscEit(const SChannel& c, int64_t slotStart) {
    const std::vector<const SGuideEvent*> events = SlotEvents(c, slotStart);
    CSectionBuilder eit = PsipSection(0xCB, c.sourceId);
    // A channel with nothing in this slot still gets its section, with a count of zero.
    eit.U8(static_cast<uint8_t>(events.size()));
    for (const SGuideEvent* e : events) {
        eit.U16(static_cast<uint16_t>(0xC000 | e->eventId)).U32(GpsSeconds(e->start));
        // The duration has the low 20 bits: 3600 seconds give 0xD00E10.
        eit.U24(0xC00000 | (1u << 20) | e->duration);  // ETM_location 1: every event has its text
        const Bytes title = MultipleString(e->title);
        eit.U8(static_cast<uint8_t>(title.size())).Bytes(title);
        eit.BeginLength(12, 0xF).Bytes(AtscEventDescriptors(c, *e)).EndLength();
    }
    return eit.Build();
}

Section Ett(uint16_t extension, uint32_t etmId, std::string_view text) {
    CSectionBuilder ett = PsipSection(0xCC, extension);
    ett.U32(etmId).Bytes(MultipleString(text));
    return ett.Build();
}

size_t Size(const Sections& sections) {
    size_t bytes = 0;
    for (const Section& s : sections) bytes += s.size();
    return bytes;
}

}  // namespace

std::vector<SAtscPid> AtscTables(int64_t now, bool withRrt) {
    // Rounds down to a three-hour boundary of the UTC day: at 20:10 EIT-0 starts at 18:00 and
    // EIT-1 at 21:00.
    const int64_t slot = now - (now % kSlot);
    Sections eits[2], eventEtts[2], channelEtts;
    // Runs on through channel and event ETTs so that no two share an extension: the three channels
    // take 1 to 3, the events start at 4.
    uint16_t extension = 0x0001;
    for (const SChannel& c : Channels()) channelEtts.push_back(Ett(extension++, uint32_t{c.sourceId} << 16, c.text));
    for (int k = 0; k < 2; ++k)
        for (const SChannel& c : Channels()) {
            // The EIT and the ETT loop below ask for the same slot, so each listed event gets a
            // text. The summary stands in for a missing description, which keeps the ETM_location
            // of 1 true.
            eits[k].push_back(AtscEit(c, slot + k * kSlot));
            for (const SGuideEvent* e : SlotEvents(c, slot + k * kSlot))
                eventEtts[k].push_back(Ett(extension++, EventEtmId(c.sourceId, e->eventId),
                                           e->description != nullptr ? e->description : e->summary));
        }
    const Sections tvct = {Tvct()};
    // Built even without withRrt, because the MGT below lists its size either way.
    const Sections rrt = {Rrt()};

    struct SEntry {
        uint16_t type, pid;
        size_t bytes;
    };
    const SEntry entries[] = {
        {0x0000, kBasePid, Size(tvct)},
        {0x0004, kChannelEttPid, Size(channelEtts)},
        {0x0100, kEitPids[0], Size(eits[0])},
        {0x0101, kEitPids[1], Size(eits[1])},
        {0x0200, kEventEttPids[0], Size(eventEtts[0])},
        {0x0201, kEventEttPids[1], Size(eventEtts[1])},
        {static_cast<uint16_t>(0x0300 | kRatingRegion), kBasePid, Size(rrt)},
    };
    CSectionBuilder mgt = PsipSection(0xC7, 0x0000);
    mgt.U16(static_cast<uint16_t>(std::size(entries)));
    for (const SEntry& e : entries) {
        // The version in this byte has to match the default version in PsipSection; change the two
        // together.
        mgt.U16(e.type).Pid(e.pid).U8(0xE0);  // version 0
        mgt.U32(static_cast<uint32_t>(e.bytes)).U16(0xF000);
    }
    mgt.U16(0xF000);

    std::vector<SAtscPid> pids;
    // The base PID goes in first, since the next line adds the RRT through front().
    pids.push_back({kBasePid, {mgt.Build(), tvct.front(), Stt(now)}});
    if (withRrt) pids.front().sections.push_back(rrt.front());
    pids.push_back({kChannelEttPid, channelEtts, true});
    pids.push_back({kEitPids[0], eits[0]});
    pids.push_back({kEitPids[1], eits[1]});
    pids.push_back({kEventEttPids[0], eventEtts[0], true});
    pids.push_back({kEventEttPids[1], eventEtts[1], true});
    return pids;
}

}  // namespace demo_input

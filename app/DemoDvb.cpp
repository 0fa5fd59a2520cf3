// The demo multiplex's programmes and guides, and its PSI and DVB SI tables.
#include <algorithm>
#include <string_view>

#include "app/DemoTables.h"
#include "sections/SectionBuilder.h"

namespace demo_input {
namespace {


// Holds the demo line-up and its event guides, and encodes them as PSI and DVB SI sections.
// Programmes() and Guide() are the shared source: the table functions read them by service id, so
// an id has to match across both lists, the guide switch and the bouquets. Small helpers build
// descriptor payloads, which a section builder then wraps with headers and lengths.
// Present/following, TDT and TOT depend on the time passed in, ECM and EMM on a cycle number, and
// the other tables come out the same on every call.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) Append(out, part);
    return out;
}

// Copies the characters without a length byte, for fixed three-letter codes and for text that
// fills the rest of a descriptor. Use Counted where the format has a length.
Bytes Code(std::string_view code) { return Bytes(code.begin(), code.end()); }

// ISO_639_language_descriptor with one language.
Bytes Language(std::string_view code, uint8_t audioType = 0x00) {
    return Descriptor(0x0A, Concat({Code(code), {audioType}}));
}
// stream_identifier_descriptor
Bytes ComponentTag(uint8_t tag) { return Descriptor(0x52, {tag}); }
// CA_descriptor
Bytes Ca(uint16_t system, uint16_t pid, const Bytes& privateData = {}) {
    // Serves both places where the descriptor occurs: in a PMT the PID is that of the ECMs, in the
    // CAT that of the EMMs. The 0xE0 fills the reserved bits above the 13-bit PID.
    return Descriptor(0x09, Concat({{static_cast<uint8_t>(system >> 8), static_cast<uint8_t>(system),
                                     static_cast<uint8_t>(0xE0 | (pid >> 8)), static_cast<uint8_t>(pid)},
                                    privateData}));
}
// A text field with its length byte in front.
Bytes Counted(std::string_view text) {
    // The length is one byte, so the text may have at most 255 bytes. An empty text gives a single
    // zero; a null pointer must be ruled out by the caller before it becomes a string_view.
    Bytes b = {static_cast<uint8_t>(text.size())};
    Append(b, text);
    return b;
}

// Integer division drops the time of day, which BcdTime supplies separately. The field has 16
// bits.
uint16_t Mjd(int64_t utc) { return static_cast<uint16_t>(utc / 86400 + kMjdOfUnixEpoch); }
// One decimal digit to a nibble, so 45 becomes 0x45. Works for values up to 99.
uint32_t Bcd2(unsigned v) { return ((v / 10) << 4) | (v % 10); }
uint32_t BcdTime(int64_t seconds) {
    // The remainder removes the date, so a full UTC time can be passed in: 19:45 on any day gives
    // 0x194500.
    const auto s = static_cast<unsigned>(seconds % 86400);
    return (Bcd2(s / 3600) << 16) | (Bcd2(s / 60 % 60) << 8) | Bcd2(s % 60);
}
uint32_t BcdDuration(uint32_t seconds) {
    // Unlike BcdTime this does not wrap at 24 hours, so a longer event keeps its length, up to 99
    // hours. 5400 seconds give 0x013000.
    return (Bcd2(seconds / 3600) << 16) | (Bcd2(seconds / 60 % 60) << 8) | Bcd2(seconds % 60);
}

// Times of the guide are UTC offsets from kDay, so moving kDay moves these events with it.
constexpr int64_t At(unsigned hh, unsigned mm) { return kDay + hh * 3600 + mm * 60; }
// A fixed date that does not move with kDay. It has to stay after kDay, because EitSchedule turns
// the distance from kDay into an unsigned number of hours.
constexpr int64_t OnDec26(unsigned hh, unsigned mm) { return UtcSeconds(2026, 12, 26, hh, mm); }

// A DVB section of the SI PIDs: section_syntax_indicator and reserved_future_use set.
CSectionBuilder SiSection(uint8_t tableId, uint16_t extension, uint8_t version = 0, uint8_t number = 0,
                          uint8_t last = 0) {
    // The defaults describe a table of a single section; the EITs pass their own section numbers.
    CSectionBuilder b = CSectionBuilder::Long(tableId, extension, version, number, last);
    b.SyntaxBits(true, true);
    return b;
}

// Lookups go by serviceId alone, so an id must be unique here and must not repeat one from
// Programmes().
struct SOtherService {
    uint16_t transportStreamId;
    uint16_t serviceId;
    uint8_t serviceType;
    const char* name;
};

// The services of the two other transport streams of the network.
const std::vector<SOtherService>& OtherServices() {
    static const std::vector<SOtherService> services = {
        {0x0402, 0x0201, 0x01, "Demo Sport"},
        {0x0402, 0x0202, 0x02, "Demo Music"},
        {0x0403, 0x0301, 0x01, "Demo Kids"},
        {0x0403, 0x0302, 0x01, "Demo Shop"},
    };
    return services;
}

constexpr const char* kProvider = "Kestrival Media";

// The components of a service's events, after its type.
Bytes Components(uint8_t serviceType, uint16_t serviceId) {
    // The tag has to equal the ComponentTag of the matching stream in Programmes(); that is how a
    // receiver finds the stream a component describes. The content type takes the low nibble under
    // four set bits, so HD video starts F5 0B 01.
    auto component = [](uint8_t content, uint8_t type, uint8_t tag, std::string_view code, std::string_view text) {
        return Descriptor(0x50, Concat({{static_cast<uint8_t>(0xF0 | content), type, tag}, Code(code), Code(text)}));
    };
    switch (serviceType) {
    case 0x02:  // radio
        return component(0x02, 0x03, 0x01, "eng", "Stereo");
    case 0x19:  // HD
        // Tags 1, 2, 3 and 5 are those of Demo Two HD's streams; there is no 4.
        return Concat({component(0x05, 0x0B, 0x01, "eng", "HD 16:9"),
                       component(0x04, 0x44, 0x02, "eng", "Dolby Digital 2.0"),
                       component(0x02, 0x03, 0x03, "deu", "Stereo"),
                       component(0x03, 0x10, 0x05, "eng", "Subtitles")});
    default:
        // Demo One has a second, French sound track. Other standard-definition services, those of
        // the other streams included, are described with video and one English track.
        if (serviceId == 0x0101)
            return Concat({component(0x01, 0x03, 0x01, "eng", "16:9"), component(0x02, 0x03, 0x02, "eng", "Stereo"),
                           component(0x02, 0x03, 0x03, "fra", "Stereo")});
        return Concat({component(0x01, 0x03, 0x01, "eng", "16:9"), component(0x02, 0x03, 0x02, "eng", "Stereo")});
    }
}

uint8_t ServiceTypeOf(uint16_t serviceId) {
    for (const SProgramme& p : Programmes())
        if (p.programNumber == serviceId) return p.serviceType;
    for (const SOtherService& s : OtherServices())
        if (s.serviceId == serviceId) return s.serviceType;
    // An id found in neither list counts as digital television.
    return 0x01;
}

bool ScrambledService(uint16_t serviceId) {
    for (const SProgramme& p : Programmes())
        if (p.programNumber == serviceId) return p.scrambled;
    // Services of the other streams count as clear, in line with what Sdt passes for them.
    return false;
}

// The event's descriptors: short events, extended events, components, content and
// parental rating.
Bytes EventDescriptors(uint16_t serviceId, const SGuideEvent& e) {
    // Language, title and summary share one descriptor, so title and summary together may take at
    // most 250 bytes beside the 3 of the language and their 2 length bytes.
    Bytes d = Descriptor(0x4D, Concat({Code("eng"), Counted(e.title), Counted(e.summary)}));
    // The title decides for both fields: an event with a German title must have a German summary
    // too.
    if (e.germanTitle != nullptr)
        Append(d, Descriptor(0x4D, Concat({Code("deu"), Counted(e.germanTitle), Counted(e.germanSummary)})));
    if (e.description != nullptr) {
        // Pairs of counted strings, a label and its value. They are sent only along with a
        // description.
        Bytes items;
        if (e.director != nullptr) Append(items, Concat({Counted("Director"), Counted(e.director)}));
        if (e.cast != nullptr) Append(items, Concat({Counted("Cast"), Counted(e.cast)}));
        // The text in pieces that fit a descriptor each; the items go with the first.
        std::string_view text = e.description;
        std::vector<std::string_view> pieces;
        while (!text.empty()) {
            // A descriptor holds 255 bytes; the number byte, the language and the two length bytes
            // use 6, which leaves 249. The items share the first one and must stay shorter than
            // that, since the subtraction is unsigned.
            const size_t room = (pieces.empty() ? 249 - items.size() : 249);
            // Cuts before the last space that fits, and the space opens the next piece, so the
            // joined pieces give the text back unchanged. For "The Lighthouse Keeper" the items
            // take 59 bytes, which leaves room for 190: its 329 bytes split into 188 and 141.
            size_t take = text.size() <= room ? text.size() : text.rfind(' ', room);
            // Without a usable space the piece is cut at full width. This also covers a space at
            // position 0, where taking nothing would loop forever.
            if (take == std::string_view::npos || take == 0) take = room;
            pieces.push_back(text.substr(0, take));
            text.remove_prefix(take);
        }
        for (size_t n = 0; n < pieces.size(); ++n) {
            const Bytes its = n == 0 ? items : Bytes{};
            // Piece number in the high nibble, number of the last piece in the low one: two pieces
            // are marked 0x01 and 0x11. The nibbles allow 16 pieces.
            Append(d, Descriptor(0x4E, Concat({{static_cast<uint8_t>((n << 4) | (pieces.size() - 1))}, Code("eng"),
                                                {static_cast<uint8_t>(its.size())}, its, Counted(pieces[n])})));
        }
    }
    Append(d, Components(ServiceTypeOf(serviceId), serviceId));
    Append(d, Descriptor(0x54, {e.content, 0x00}));
    if (e.minimumAge > 0) {
        // DVB codes a minimum age as the age less 3, so 12 becomes 9 and 16 becomes 13. An age
        // from 1 to 3 has no code in this scheme and must not be used in a guide.
        const auto rating = static_cast<uint8_t>(e.minimumAge - 3);
        Append(d, Descriptor(0x55, Concat({Code("DEU"), {rating}, Code("GBR"), {rating}})));
    }
    return d;
}

void AddEvent(CSectionBuilder& eit, uint16_t serviceId, const SGuideEvent& e, uint8_t runningStatus) {
    eit.U16(e.eventId).U16(Mjd(e.start)).U24(BcdTime(e.start)).U24(BcdDuration(e.duration));
    // The four bits above the length hold the running status and the scrambled flag: a running
    // event on Demo Two HD gives 0x9.
    eit.BeginLength(12, static_cast<uint16_t>((runningStatus << 1) | (ScrambledService(serviceId) ? 1 : 0)));
    eit.Bytes(EventDescriptors(serviceId, e));
    eit.EndLength();
}

uint16_t TransportStreamOf(uint16_t serviceId) {
    for (const SOtherService& s : OtherServices())
        if (s.serviceId == serviceId) return s.transportStreamId;
    // Ids not listed for another stream are taken to belong to this one.
    return kTransportStreamId;
}

// The services that carry a guide: this stream's programmes, then those of 0x0402.
std::vector<uint16_t> GuideServices(bool actual) {
    std::vector<uint16_t> ids;
    // The other list must agree with the cases in Guide(). The services of 0x0403 are left out
    // because they have no events there.
    if (actual)
        for (const SProgramme& p : Programmes()) ids.push_back(p.programNumber);
    else
        ids = {0x0201, 0x0202};
    return ids;
}

}  // namespace

// The one description of this stream's services, built on the first call and constant afterwards,
// so references to it stay valid. The program number doubles as DVB service_id and guide key. In
// each entry the PCR PID is that of the first stream. The order carries over to the PAT, PMTs and
// SDT, and the first entry is the ATSC side's fallback.
const std::vector<SProgramme>& Programmes() {
    static const std::vector<SProgramme> programmes = {
        {0x0101, 0x0100, 0x0101, 0x01, "Demo One", false, 1, {},
         {{0x02, 0x0101, nullptr, 0xE0, 800,
           Concat({ComponentTag(0x01), Descriptor(0x02, {0x18, 0x48, 0x5F})})},  // 25 Hz, main profile at main level
          {0x04, 0x0102, "eng", 0xC0, 576, Concat({ComponentTag(0x02), Language("eng")})},
          {0x04, 0x0103, "fra", 0xC1, 576, Concat({ComponentTag(0x03), Language("fra")})},
          {0x06, 0x0104, nullptr, 0, 0,
           Concat({ComponentTag(0x04),
                   Descriptor(0x56, Concat({Code("eng"), {0x09, 0x00}, Code("deu"), {0x10, 0x88}}))})}}},
        {0x0102, 0x0200, 0x0201, 0x19, "Demo Two HD", true, 2,
         Concat({Ca(0x0B00, kEcmPid), Ca(0x0100, kSecondEcmPid, {0x00, 0x2A})}),
         {{0x1B, 0x0201, nullptr, 0xE0, 1000,
           Concat({ComponentTag(0x01), Descriptor(0x28, {0x64, 0x00, 0x28, 0x3F})})},  // High profile, level 4
          {0x06, 0x0202, "eng", 0xBD, 768,
           Concat({ComponentTag(0x02), Descriptor(0x6A, {0x80, 0x44}), Language("eng")})},
          {0x03, 0x0203, "deu", 0xC0, 576, Concat({ComponentTag(0x03), Language("deu")})},
          {0x06, 0x0205, nullptr, 0, 0,
           Concat({ComponentTag(0x05), Descriptor(0x59, Concat({Code("eng"), {0x10, 0x00, 0x01, 0x00, 0x01},
                                                                Code("deu"), {0x10, 0x00, 0x02, 0x00, 0x02}}))})}}},
        {0x0103, 0x0300, 0x0301, 0x02, "Demo Radio", false, 101, {},
         {{0x04, 0x0301, "eng", 0xC0, 576,
           Concat({ComponentTag(0x01), Descriptor(0x03, {0x67}), Language("eng")})}}},  // layer II
        // The programme that the ATSC broadcaster carries as channel 7.1: AC-3 audio as A/53 has it.
        {0x0104, 0x0400, 0x0401, 0x01, "KDMO Four", false, 4, {},
         {{0x02, 0x0401, nullptr, 0xE0, 800, Concat({ComponentTag(0x01), Descriptor(0x02, {0x18, 0x48, 0x5F})})},
          {0x81, 0x0402, "eng", 0xBD, 1536,
           Concat({ComponentTag(0x02), Descriptor(0x81, {0x08, 0x38, 0x0F, 0xFF, 0x00}), Language("eng")})},
          {0x81, 0x0403, "spa", 0xBD, 768,
           Concat({ComponentTag(0x03), Descriptor(0x81, {0x08, 0x28, 0x05, 0xFF, 0x00}), Language("spa")})}}},
    };
    return programmes;
}

// The ATSC EIT-0 and EIT-1 of a channel hold different numbers of events, so that the
// analyser, which tells ATSC EIT sections apart by source_id, section_number and event
// count, keeps both.
const std::vector<SGuideEvent>& Guide(uint16_t serviceId) {
    // Shared empty guide, so that an unknown service can also be answered with a reference.
    static const std::vector<SGuideEvent> none;
    // Keep every guide sorted by start time: EitPresentFollowing stops at the first event that has
    // not ended, and EitSchedule groups neighbours. In the DVB texts a leading \x15 selects UTF-8
    // and \x8A is a line break. The literal after \x15 is split because the D and e of "Der" would
    // otherwise be read as part of the hex escape.
    static const std::vector<SGuideEvent> one = {
        {.eventId = 0x0101, .start = At(18, 0), .duration = 3600, .title = "Demo Today",
         .summary = "The day's stories from around the region.",
         .description = "Live from the studio: the people behind the day's headlines, a look at the week's "
                        "weather and the best of the region's culture.",
         .content = 0x81},
        {.eventId = 0x0102, .start = At(19, 0), .duration = 3600, .title = "Evening News",
         .summary = "News, weather and sport.", .content = 0x21, .germanTitle = "Abendnachrichten",
         .germanSummary = "Nachrichten, Wetter und Sport."},
        {.eventId = 0x0103, .start = At(20, 0), .duration = 5400, .title = "The Lighthouse Keeper",
         .summary = "Drama in two parts. Part one: the storm.",
         .description = "A winter storm cuts the island off from the mainland, and the keeper of its old "
                        "lighthouse has to decide whom he can trust. When a fishing boat goes missing in the "
                        "night, the few islanders who stayed for the winter gather in the lamp room, and an "
                        "old quarrel comes back to the surface.\x8A" "Part two follows tomorrow at the same time.",
         .director = "Ada Morrow", .cast = "Tom Hale, Nina Brandt, Olu Mensah", .content = 0x10, .minimumAge = 12,
         .germanTitle = "\x15" "Der Leuchtturmw\xC3\xA4rter",
         .germanSummary = "Zweiteiliges Drama. Teil eins: der Sturm."},
        {.eventId = 0x0104, .start = At(21, 30), .duration = 2700, .title = "Kitchen Stories",
         .summary = "Winter soups from three countries.", .content = 0xA5},
        {.eventId = 0x0105, .start = At(22, 15), .duration = 6300, .title = "Late Film: Night Train",
         .summary = "Thriller. A courier, a locked case and a night train to the border.",
         .description = "A courier boards the last train to the border with a case she must not open. By "
                        "midnight two passengers have disappeared and the conductor is asking questions.",
         .director = "Lev Ostrov", .cast = "Mara Quinn, Jonas Veld", .content = 0x11, .minimumAge = 16},
        {.eventId = 0x0106, .start = OnDec26(20, 15), .duration = 7200, .title = "Christmas Concert",
         .summary = "The city orchestra and choir play music for the season.", .content = 0x64},
    };
    // The events follow each other without a gap until the end of Deep Space, so the present event
    // changes exactly at 19:45 and 21:45.
    static const std::vector<SGuideEvent> two = {
        {.eventId = 0x0201, .start = At(17, 45), .duration = 7200, .title = "Mountain Rescue",
         .summary = "Adventure. A rescue team against the clock.", .content = 0x12, .minimumAge = 12},
        {.eventId = 0x0202, .start = At(19, 45), .duration = 7200, .title = "The Long Voyage",
         .summary = "Drama. Three generations of a shipping family.",
         .description = "From the last sailing ships to the container port: the story of a family firm and "
                        "the sea that made and nearly broke it.",
         .director = "Iris Calder", .cast = "Ben Okafor, Leni Voss", .content = 0x10, .minimumAge = 12},
        {.eventId = 0x0203, .start = At(21, 45), .duration = 8100, .title = "Deep Space",
         .summary = "Science fiction. A distress call from beyond the outer planets.", .content = 0x13,
         .minimumAge = 16},
        {.eventId = 0x0204, .start = OnDec26(20, 0), .duration = 9000, .title = "Festive Premiere: Snowbound",
         .summary = "Family film. Snowed in at grandmother's house.", .content = 0x10, .minimumAge = 6},
    };
    // For the ATSC rule above: two events start between 18:00 and 21:00, one after 21:00.
    static const std::vector<SGuideEvent> radio = {
        {.eventId = 0x0301, .start = At(17, 0), .duration = 5400, .title = "Drive Time",
         .summary = "Music and traffic news for the way home.", .content = 0x60},
        {.eventId = 0x0302, .start = At(18, 30), .duration = 1800, .title = "Evening Update",
         .summary = "News and the weather for the night.", .content = 0x21},
        {.eventId = 0x0303, .start = At(19, 0), .duration = 7200, .title = "Jazz Evening",
         .summary = "New releases and live recordings.",
         .description = "Tonight: a quartet recorded live at the harbour festival, and new albums from the "
                        "region's young players.",
         .content = 0x63},
        {.eventId = 0x0304, .start = At(21, 0), .duration = 10800, .title = "Night Session",
         .summary = "Music through the night.", .content = 0x60},
    };
    // Three events start between 18:00 and 21:00 and two after that. An added event must not make
    // the two counts equal.
    static const std::vector<SGuideEvent> four = {
        {.eventId = 0x0401, .start = At(18, 30), .duration = 3600, .title = "KDMO News at 6:30",
         .summary = "Local news, weather and traffic.", .content = 0x21},
        {.eventId = 0x0402, .start = At(19, 30), .duration = 3600, .title = "Quiz Night",
         .summary = "Four teams, six rounds, one trophy.",
         .description = "The semi-final: the librarians from Eastfield meet last year's champions.",
         .content = 0x31},
        {.eventId = 0x0403, .start = At(20, 30), .duration = 5400, .title = "City Hospital",
         .summary = "Drama series. A night shift on the emergency ward.",
         .description = "Dr. Reyes has to choose between two patients when the power fails, and the new "
                        "nurse finds out why the night shift is so short of staff.",
         .cast = "Carla Reyes, Sam Whitlow", .content = 0x15, .minimumAge = 12},
        {.eventId = 0x0404, .start = At(22, 0), .duration = 3600, .title = "KDMO Late News",
         .summary = "The day's news and tomorrow's weather.", .content = 0x21},
        {.eventId = 0x0405, .start = At(23, 0), .duration = 3600, .title = "Classic Comedy",
         .summary = "Two episodes of the much-loved sitcom.", .content = 0x14},
    };
    // This guide and the next belong to stream 0x0402, so their service types and stream id come
    // from OtherServices().
    static const std::vector<SGuideEvent> sport = {
        {.eventId = 0x1201, .start = At(19, 30), .duration = 6300, .title = "Football: Cup Quarter-Final",
         .summary = "Harbour City against Northbridge, live.", .content = 0x43},
        {.eventId = 0x1202, .start = At(21, 15), .duration = 2700, .title = "Goals Tonight",
         .summary = "Every goal of the evening's matches.", .content = 0x40},
    };
    static const std::vector<SGuideEvent> music = {
        {.eventId = 0x1301, .start = At(18, 0), .duration = 14400, .title = "Evening Classics",
         .summary = "Orchestral music for the evening.", .content = 0x64},
        {.eventId = 0x1302, .start = At(22, 0), .duration = 7200, .title = "Late Lounge",
         .summary = "Quiet music for late listeners.", .content = 0x60},
    };
    // A new service with a guide needs a case here. 0x0301 and 0x0302 reach the default, which Sdt
    // reads as having no guide.
    switch (serviceId) {
    case 0x0101: return one;
    case 0x0102: return two;
    case 0x0103: return radio;
    case 0x0104: return four;
    case 0x0201: return sport;
    case 0x0202: return music;
    default: return none;
    }
}

Section Pat() {
    CSectionBuilder pat = CSectionBuilder::Long(0x00, kTransportStreamId, 0);
    // Program number 0 is reserved for this entry, so no programme may use it.
    pat.U16(0x0000).Pid(0x0010);  // network_PID
    for (const SProgramme& p : Programmes()) pat.U16(p.programNumber).Pid(p.pmtPid);
    return pat.Build();
}

Section Cat() {
    // The CAT has no id of its own to put in the extension field, which is therefore all ones.
    CSectionBuilder cat = CSectionBuilder::Long(0x01, 0xFFFF, 0);
    // The system ids repeat those in Demo Two HD's programInfo. A receiver picks its system by
    // that id, then takes EMMs from the PID given here and ECMs from the one in the PMT.
    cat.Bytes(Ca(0x0B00, kEmmPid, {0x01, 0x02}));
    cat.Bytes(Ca(0x0100, kSecondEmmPid, {0x00, 0x00, 0x20}));
    return cat.Build();
}

Sections Pmts() {
    Sections pmts;
    // One section for each programme, in list order, so the n-th PMT belongs on the n-th
    // programme's pmtPid.
    for (const SProgramme& p : Programmes()) {
        CSectionBuilder pmt = CSectionBuilder::Long(0x02, p.programNumber, 0);
        pmt.Pid(p.pcrPid);
        // The length is written even when programInfo is empty, since the field is mandatory.
        pmt.BeginLength(12, 0xF).Bytes(p.programInfo).EndLength();
        for (const SStream& s : p.streams)
            pmt.U8(s.streamType).Pid(s.pid).BeginLength(12, 0xF).Bytes(s.descriptors).EndLength();
        pmts.push_back(pmt.Build());
    }
    return pmts;
}

Sections Nit() {
    auto serviceList = [](std::initializer_list<std::pair<uint16_t, uint8_t>> services) {
        Bytes payload;
        for (auto [id, type] : services)
            Append(payload, {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), type});
        return Descriptor(0x41, payload);
    };
    // Frequency and symbol rate are BCD, written as hex literals whose digits read as decimal:
    // 0x01175725 is 11.75725 GHz. The symbol rate has seven digits, so it is shifted by a nibble
    // to share its last byte with the FEC: 0x0275000 with FEC 3 becomes 02 75 00 03.
    auto satellite = [](uint32_t frequencyBcd, uint8_t polarization, uint8_t modulation, uint32_t symbolRateBcd,
                        uint8_t fec) {
        return Descriptor(0x43, {static_cast<uint8_t>(frequencyBcd >> 24), static_cast<uint8_t>(frequencyBcd >> 16),
                                 static_cast<uint8_t>(frequencyBcd >> 8), static_cast<uint8_t>(frequencyBcd),
                                 0x01, 0x92,  // 19.2 degrees east
                                 static_cast<uint8_t>(0x80 | (polarization << 5) | modulation),
                                 static_cast<uint8_t>(symbolRateBcd >> 20), static_cast<uint8_t>(symbolRateBcd >> 12),
                                 static_cast<uint8_t>(symbolRateBcd >> 4),
                                 static_cast<uint8_t>((symbolRateBcd << 4) | fec)});
    };
    // Also BCD, but with the decimal point after the fourth digit in MHz: 0x03460000 is 346 MHz.
    // The symbol rate is packed as for satellite.
    auto cable = [](uint32_t frequencyBcd, uint8_t modulation, uint32_t symbolRateBcd) {
        return Descriptor(0x44, {static_cast<uint8_t>(frequencyBcd >> 24), static_cast<uint8_t>(frequencyBcd >> 16),
                                 static_cast<uint8_t>(frequencyBcd >> 8), static_cast<uint8_t>(frequencyBcd), 0xFF,
                                 0xF2,  // FEC_outer: RS(204/188)
                                 modulation, static_cast<uint8_t>(symbolRateBcd >> 20),
                                 static_cast<uint8_t>(symbolRateBcd >> 12), static_cast<uint8_t>(symbolRateBcd >> 4),
                                 static_cast<uint8_t>((symbolRateBcd << 4) | 0x0F)});  // no inner FEC
    };
    // Unlike the other two this frequency is plain binary, in units of 10 Hz: 50600000 is 506 MHz.
    auto terrestrial = [](uint32_t centreFrequency) {
        return Descriptor(0x5A, {static_cast<uint8_t>(centreFrequency >> 24),
                                 static_cast<uint8_t>(centreFrequency >> 16),
                                 static_cast<uint8_t>(centreFrequency >> 8), static_cast<uint8_t>(centreFrequency),
                                 0x1F,  // 8 MHz
                                 0x82,  // 64-QAM, non-hierarchical, HP code rate 3/4
                                 0x12,  // guard interval 1/8, 8k mode
                                 0xFF, 0xFF, 0xFF, 0xFF});
    };
    // Tag 0x83 is a private one and gets its meaning from the specifier before it, so descriptor
    // 0x5F must stay ahead of it in the loop below. The number has ten bits: channel 101 is sent
    // as FC 65.
    Bytes channels;  // EACEM logical channel numbers, behind their private data specifier
    for (const SProgramme& p : Programmes())
        Append(channels, {static_cast<uint8_t>(p.programNumber >> 8), static_cast<uint8_t>(p.programNumber),
                          static_cast<uint8_t>(0xFC | (p.logicalChannel >> 8)),  // visible
                          static_cast<uint8_t>(p.logicalChannel)});
    // The same three-byte entries that serviceList writes, but taken from Programmes() so that the
    // NIT follows the line-up.
    Bytes ownServices;
    for (const SProgramme& p : Programmes())
        Append(ownServices,
               {static_cast<uint8_t>(p.programNumber >> 8), static_cast<uint8_t>(p.programNumber), p.serviceType});

    struct STs {
        uint16_t tsid, onid;
        Bytes descriptors;
    };
    auto nit = [](uint8_t tableId, uint16_t networkId, std::string_view name, const std::vector<STs>& streams) {
        CSectionBuilder b = SiSection(tableId, networkId);
        b.BeginLength(12, 0xF).Bytes(Descriptor(0x40, Code(name))).EndLength();
        // This length spans the whole stream loop, while each stream opens and closes its own
        // inside it. The calls must stay paired and nested, or the sizes cover the wrong bytes.
        b.BeginLength(12, 0xF);
        for (const STs& ts : streams)
            b.U16(ts.tsid).U16(ts.onid).BeginLength(12, 0xF).Bytes(ts.descriptors).EndLength();
        b.EndLength();
        return b.Build();
    };
    // NIT other first: the network page shows the identifier and name of the last section.
    return {
        nit(0x41, kOtherNetworkId, "Kestrival Cable",
            {{0x0501, kOtherNetworkId,
              Concat({serviceList({{0x0501, 0x01}, {0x0502, 0x01}}), cable(0x03620000, 3, 0x0068750)})},
             {0x0502, kOtherNetworkId, Concat({serviceList({{0x0511, 0x01}}), terrestrial(50600000)})}}),
        nit(0x40, kOriginalNetworkId, "Kestrival Demo Network",
            {{kTransportStreamId, kOriginalNetworkId,
              Concat({Descriptor(0x41, ownServices), satellite(0x01175725, 0, 1, 0x0275000, 3),
                      Descriptor(0x5F, {0x00, 0x00, 0x00, 0x28}), Descriptor(0x83, channels)})},
             {0x0402, kOriginalNetworkId,
              Concat({serviceList({{0x0201, 0x01}, {0x0202, 0x02}}), satellite(0x01209700, 1, 2, 0x0290000, 2)})},
             {0x0403, kOriginalNetworkId,
              Concat({serviceList({{0x0301, 0x01}, {0x0302, 0x01}}), cable(0x03460000, 5, 0x0069000)})},
             {0x0404, kOriginalNetworkId, Concat({serviceList({{0x0401, 0x01}}), terrestrial(47400000)})}}),
    };
}

Sections Sdt() {
    auto service = [](CSectionBuilder& b, uint16_t id, uint8_t type, std::string_view name, bool scrambled,
                      bool guide) {
        // The two low bits announce schedule and present/following events; they are set or cleared
        // together.
        b.U16(id).U8(static_cast<uint8_t>(0xFC | (guide ? 0x03 : 0x00)));
        b.BeginLength(12, static_cast<uint16_t>((4 << 1) | (scrambled ? 1 : 0)));  // running
        b.Bytes(Descriptor(0x48, Concat({{type}, Counted(kProvider), Counted(name)})));
        // The CA systems 0x0B00 and 0x0100, the same pair as in the PMT and the CAT.
        if (scrambled) b.Bytes(Descriptor(0x53, {0x0B, 0x00, 0x01, 0x00}));
        b.EndLength();
    };
    Sections sdts;
    // The services of this stream share one section; each other stream gets its own below, with
    // its id as the extension.
    CSectionBuilder actual = SiSection(0x42, kTransportStreamId);
    actual.U16(kOriginalNetworkId).U8(0xFF);
    for (const SProgramme& p : Programmes())
        service(actual, p.programNumber, p.serviceType, p.serviceName, p.scrambled, true);
    sdts.push_back(actual.Build());
    // Must name each stream that OtherServices() uses, or its services would be left out of the
    // SDT.
    for (uint16_t tsid : {0x0402, 0x0403}) {
        CSectionBuilder other = SiSection(0x46, tsid);
        other.U16(kOriginalNetworkId).U8(0xFF);
        // The guide flags follow from the data: Demo Sport has events and sets them, Demo Kids has
        // none and does not.
        for (const SOtherService& s : OtherServices())
            if (s.transportStreamId == tsid)
                service(other, s.serviceId, s.serviceType, s.name, false, !Guide(s.serviceId).empty());
        sdts.push_back(other.Build());
    }
    return sdts;
}

Sections Bat() {
    struct SEntry {
        uint16_t tsid;
        std::vector<uint16_t> services;
    };
    // A bouquet may draw services from several streams, so each entry names its stream. The types
    // are looked up by id, which keeps them equal to those in the SDT.
    auto bat = [](uint16_t bouquetId, std::string_view name, const std::vector<SEntry>& entries) {
        CSectionBuilder b = SiSection(0x4A, bouquetId);
        b.BeginLength(12, 0xF).Bytes(Descriptor(0x47, Code(name))).EndLength();
        b.BeginLength(12, 0xF);
        for (const SEntry& e : entries) {
            Bytes list;
            for (uint16_t id : e.services)
                Append(list, {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), ServiceTypeOf(id)});
            b.U16(e.tsid).U16(kOriginalNetworkId).BeginLength(12, 0xF).Bytes(Descriptor(0x41, list)).EndLength();
        }
        b.EndLength();
        return b.Build();
    };
    return {bat(0x1001, "Kestrival Family", {{kTransportStreamId, {0x0101, 0x0103, 0x0104}}, {0x0403, {0x0301}}}),
            bat(0x1002, "Kestrival Premium", {{kTransportStreamId, {0x0102}}, {0x0402, {0x0201, 0x0202}}})};
}

Sections EitPresentFollowing(int64_t now) {
    Sections sections;
    for (bool actual : {true, false}) {
        const uint8_t tableId = actual ? 0x4E : 0x4F;
        for (uint16_t serviceId : GuideServices(actual)) {
            // An event whose end equals now counts as over, so its successor takes its place in
            // the same second.
            const std::vector<SGuideEvent>& guide = Guide(serviceId);
            // The first event that has not ended: the present one once it has started.
            size_t next = 0;
            while (next < guide.size() && guide[next].start + guide[next].duration <= now) ++next;
            // False in a gap, before the first event and after the last one. The present section
            // is then empty, and the event at next, if there is one, is the following one.
            const bool running = next < guide.size() && guide[next].start <= now;
            const SGuideEvent* present = running ? &guide[next] : nullptr;
            // For Demo Two HD at 19:50 one event has ended, so next and the version are 1: The
            // Long Voyage is present and Deep Space follows.
            const size_t following = running ? next + 1 : next;
            // The version counts the programme changes of the day.
            const auto version = static_cast<uint8_t>(next & 0x1F);
            // Both sections are sent even when they hold no event, because the header promises a
            // last section number of 1.
            for (uint8_t number = 0; number < 2; ++number) {
                CSectionBuilder eit = SiSection(tableId, serviceId, version, number, 1);
                eit.U16(TransportStreamOf(serviceId)).U16(kOriginalNetworkId).U8(1).U8(tableId);
                // Running status 4 is running; the following event below gets 1, not running.
                if (number == 0 && present != nullptr) AddEvent(eit, serviceId, *present, 4);
                if (number == 1 && following < guide.size()) AddEvent(eit, serviceId, guide[following], 1);
                sections.push_back(eit.Build());
            }
        }
    }
    return sections;
}

Sections EitSchedule() {
    Sections sections;
    for (bool actual : {true, false}) {
        // Sixteen table ids are reserved for each kind, so a guide may reach at most 64 days past
        // kDay.
        const uint8_t firstTable = actual ? 0x50 : 0x60;
        for (uint16_t serviceId : GuideServices(actual)) {
            const std::vector<SGuideEvent>& guide = Guide(serviceId);
            // Table and section of each event: four days to a table, three hours to a segment.
            std::vector<std::pair<unsigned, unsigned>> slots;
            for (const SGuideEvent& e : guide) {
                // Whole hours since kDay, rounded down. A start before kDay would wrap to a huge
                // number.
                const auto hours = static_cast<unsigned>((e.start - kDay) / 3600);
                // A segment owns eight section numbers, hence the factor 8. A start at 19:45 on
                // kDay is hour 19, segment 6, section 48 of table 0; hour 95 gives section 248,
                // the highest one used.
                slots.push_back({hours / 96, (hours % 96) / 3 * 8});
            }
            // Every section names the last table of its service, so it has to be known before the
            // first section is built.
            unsigned lastTable = 0;
            for (auto [table, number] : slots) lastTable = std::max(lastTable, table);
            // Has no step of its own: the inner loop moves on through the events of one segment.
            // It takes at least one event on each pass, as the slot at the start always equals
            // itself.
            for (size_t at = 0; at < guide.size();) {
                const auto [table, number] = slots[at];
                // The highest section number within this table, not within the whole guide. The
                // numbers skip from segment to segment, and the gaps are normal in a schedule.
                unsigned lastNumber = 0;
                for (auto [t, n] : slots)
                    if (t == table) lastNumber = std::max(lastNumber, n);
                const auto tableId = static_cast<uint8_t>(firstTable + table);
                CSectionBuilder eit = SiSection(tableId, serviceId, 0, static_cast<uint8_t>(number),
                                                static_cast<uint8_t>(lastNumber));
                // All events of a segment go into one section, so the segment's last section
                // number is the section's own. On kDay, Demo One gets section 48 with three events
                // and 56 with two.
                eit.U16(TransportStreamOf(serviceId)).U16(kOriginalNetworkId).U8(static_cast<uint8_t>(number));
                eit.U8(static_cast<uint8_t>(firstTable + lastTable));
                // A guide out of order would come back to a slot later and repeat a section
                // number. Running status 0 leaves the state undefined, as fits a schedule.
                for (; at < guide.size() && slots[at] == std::make_pair(table, number); ++at)
                    AddEvent(eit, serviceId, guide[at], 0);
                sections.push_back(eit.Build());
            }
        }
    }
    return sections;
}

Section Tdt(int64_t now) {
    // The short form has no extension, version or section numbers; the table carries nothing but
    // the time.
    CSectionBuilder tdt = CSectionBuilder::Short(0x70);
    tdt.U16(Mjd(now)).U24(BcdTime(now));
    return tdt.Build();
}

Section Tot(int64_t now) {
    // Summer time starts on 2027-03-28 at 01:00 UTC.
    const int64_t change = UtcSeconds(2027, 3, 28, 1);
    // Thirteen bytes for each country. Offsets are BCD hours and minutes, so 0x0100 is one hour,
    // and the clear low bit of 0x02 means ahead of UTC. The hour of the change is written out as
    // 01:00:00 and must be kept equal to the one in change.
    auto entry = [&](std::string_view country, uint16_t offset, uint16_t next) {
        return Concat({Code(country), {0x02, static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset)},
                       {static_cast<uint8_t>(Mjd(change) >> 8), static_cast<uint8_t>(Mjd(change)), 0x01, 0x00, 0x00},
                       {static_cast<uint8_t>(next >> 8), static_cast<uint8_t>(next)}});
    };
    // The TOT ends with a CRC_32 although its header is the short one; the TDT has none.
    CSectionBuilder tot = CSectionBuilder::Short(0x73, true);
    tot.U16(Mjd(now)).U24(BcdTime(now));
    tot.BeginLength(12, 0xF);
    tot.Bytes(Descriptor(0x58, Concat({entry("DEU", 0x0100, 0x0200), entry("FRA", 0x0100, 0x0200),
                                       entry("GBR", 0x0000, 0x0100)})));
    tot.EndLength();
    return tot.Build();
}

Section Emm(uint16_t pid, int cycle) {
    // Any PID other than kEmmPid gets the second system's table_id.
    CSectionBuilder emm = CSectionBuilder::Short(pid == kEmmPid ? 0x82 : 0x84);
    emm.U16(static_cast<uint16_t>(0x1000 + cycle));  // the addressed card group
    // Filler computed from position and cycle, so the same arguments give the same section and the
    // next cycle gives a different body.
    for (int n = 0; n < 40; ++n) emm.U8(static_cast<uint8_t>(0x5A ^ (n * 29 + cycle * 7)));
    return emm.Build();
}

Section Ecm(uint16_t pid, int cycle) {
    // Even and odd control words alternate with the table_id.
    CSectionBuilder ecm = CSectionBuilder::Short(static_cast<uint8_t>(0x80 | (cycle & 1)));
    // Tells the two systems' ECMs apart in the body, since both PIDs use the same table_ids.
    ecm.U8(pid == kEcmPid ? 0x01 : 0x02);
    // Computed filler as in Emm, with other constants and 56 bytes long.
    for (int n = 0; n < 56; ++n) ecm.U8(static_cast<uint8_t>(0xA5 ^ (n * 13 + cycle * 31)));
    return ecm.Build();
}

}  // namespace demo_input

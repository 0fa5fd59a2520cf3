#include "app/Epg.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/AnalyserGraph.h"
#include "app/JsonWriter.h"
#include "app/TextOut.h"
#include "atsc/AtscDescriptors.h"
#include "atsc/AtscEitSection.h"
#include "atsc/EttSection.h"
#include "atsc/MultipleString.h"
#include "atsc/RrtSection.h"
#include "atsc/SttSection.h"
#include "atsc/VctSections.h"
#include "dvb/ContentGenres.h"
#include "dvb/DvbTime.h"
#include "dvb/EitSection.h"
#include "dvb/EventDescriptors.h"
#include "dvb/NameDescriptors.h"
#include "dvb/SdtSection.h"
#include "include/kestrival/StoreInspection.h"
#include "include/kestrival/StoreReadGuard.h"
#include "include/kestrival/TableInfo.h"
#include "platform/runtime/WideText.h"

namespace {

// ---- The model: plain values, copied out of the store while its guard is held. ----

struct SText {
    std::string lang;  // ISO 639 code, lower case; empty when the stream gives none
    std::string text;  // UTF-8, characters that XML 1.0 allows only, trimmed
};

// For DVB the system is the country code and the value a minimum age or a raw hex code; for ATSC
// the system is the rating region's name and the value the names or numbers of the rated
// dimensions.
struct SRating {
    std::string system;
    std::string value;
};

// Channels sort by this key: DVB services by their numbers, then ATSC virtual channels,
// then the ATSC sources that no virtual channel names.
using ChannelKey = std::tuple<int, uint32_t, uint32_t, uint32_t>;
// These numbers are the first element of ChannelKey, so their order is the order of the groups in
// the output. The remaining key elements depend on the group: network, stream and service for DVB;
// stream, major and minor for a virtual channel; source_id and two zeros for a bare source.
constexpr int kDvbChannel = 0;
constexpr int kAtscChannel = 1;
constexpr int kAtscSource = 2;

struct SChannel {
    // Stays empty until ReadGuide's closing pass, since channels can still be added while events
    // are read.
    std::string id;
    // May be empty after the readers; ReadGuide then puts in a name made of the channel's numbers,
    // so the writers find at least one.
    std::vector<std::string> names;  // display names, the first the main one
    std::string provider;            // DVB service provider
    bool listed = false;             // named by the SDT or the VCT (not only by events)
    uint16_t originalNetworkId = 0, transportStreamId = 0, serviceId = 0;  // DVB
    uint16_t major = 0, minor = 0, sourceId = 0;                           // ATSC (and tsid)
};

// One event as both writers show it. Its channel key must be present in SGuide::channels, as the
// writers look it up with at(), which throws for a missing key.
struct SProgramme {
    ChannelKey channel;
    uint16_t eventId = 0;
    int64_t start = 0;  // UTC seconds since 1970-01-01
    // Start plus the event's duration, so it equals start for an event of zero length.
    int64_t stop = 0;
    std::vector<SText> titles;
    std::vector<SText> descriptions;
    std::vector<std::string> categories;
    std::vector<SRating> ratings;
};

struct SGuide {
    std::map<ChannelKey, SChannel> channels;
    std::vector<SProgramme> programmes;
    uint64_t undefinedStarts = 0;  // DVB events left out: start undefined (every bit set)
    uint64_t invalidStarts = 0;    // and start not a time (BCD digits out of range, MJD 0)
    bool sttStored = false;
    int gpsUtcOffset = 0;  // the offset the ATSC times were read with (set by ReadAtsc)
    bool atscEvents = false;
};

// ---- Texts ----

bool IsXmlSpace(char32_t c) { return c == ' ' || c == '\t' || c == '\n'; }

// A stream text as the guide holds it: the characters that the commands read from stream
// bytes (StreamTextCharacters), each line break a line feed, without the characters that
// XML 1.0 does not allow and without the control characters that only a terminal would
// act on (C0 but tab and line feed, DEL, C1, U+FFFE, U+FFFF); blanks trimmed at both ends.
std::string GuideText(const std::string& raw) {
    // Decoding comes first, so that the tests below see whole characters and not single bytes of a
    // multibyte one.
    const std::u32string characters = StreamTextCharacters(raw);
    std::u32string kept;
    kept.reserve(characters.size());
    for (size_t i = 0; i < characters.size(); ++i) {
        char32_t c = characters[i];
        // Of a CR LF pair the CR is dropped and the LF kept on the next turn; a lone CR becomes
        // LF. "A\r\nB\rC" thus gives three lines, with no blank one between A and B.
        if (c == '\r') {
            if (i + 1 < characters.size() && characters[i + 1] == '\n') continue;
            c = '\n';
        }
        // Surrogate code points are dropped too: they are no characters by themselves and have no
        // valid UTF-8 form.
        if ((c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c < 0xA0) || c == 0xFFFE || c == 0xFFFF ||
            (c >= 0xD800 && c <= 0xDFFF))
            continue;
        kept.push_back(c);
    }
    // Trimming follows the filtering, so blanks that stood behind a dropped control character at
    // either end go as well.
    size_t begin = 0;
    size_t end = kept.size();
    while (begin < end && IsXmlSpace(kept[begin])) ++begin;
    while (end > begin && IsXmlSpace(kept[end - 1])) --end;
    std::string out;
    for (size_t i = begin; i < end; ++i) AppendUtf8(out, kept[i]);
    return out;
}

// An ISO 639 code as a lang attribute: three letters in lower case, or empty for a code
// that is no such thing.
std::string Language(const std::string& code) {
    // "ENG" gives "eng"; "en" gives an empty string.
    if (code.size() != 3) return "";
    std::string lang;
    for (const char c : code) {
        if (c >= 'A' && c <= 'Z') {
            lang.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if (c >= 'a' && c <= 'z') {
            lang.push_back(c);
        } else {
            // One character that is no ASCII letter voids the whole code. This also means a
            // returned code can go into an XML attribute without escaping.
            return "";
        }
    }
    return lang;
}

// Adds a text in a language unless the text is empty or that language has one already.
void AddText(std::vector<SText>& texts, const std::string& lang, const std::string& text) {
    // The first text of a language wins. An empty language counts as one language, so of several
    // texts without a usable code the first alone is kept.
    if (text.empty()) return;
    for (const SText& existing : texts)
        if (existing.lang == lang) return;
    texts.push_back({lang, text});
}

// The texts of a multiple string structure by language: each language string's segments
// joined.
std::vector<SText> LanguageTexts(const CMultipleString* structure) {
    std::vector<SText> texts;
    if (structure == nullptr) return texts;
    for (const CLanguageString* string : structure->GetStrings())
        AddText(texts, Language(string->GetIso639LanguageCode()), GuideText(Utf8TextOf(*string)));
    return texts;
}

// The text of the first language of a structure; empty for none.
std::string FirstText(const CMultipleString* structure) {
    // AddText drops empty texts, so this is the first language that has something to show, not
    // necessarily the first in the structure.
    const std::vector<SText> texts = LanguageTexts(structure);
    return texts.empty() ? std::string() : texts.front().text;
}

// The format must consume exactly one unsigned value; a result over 63 characters is cut off by
// snprintf.
std::string Number(const char* format, unsigned value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Whether a BCD hhmmss holds a time of day: decimal digits, hours 0 to 23, minutes and
// seconds 0 to 59.
bool IsBcdTimeOfDay(uint32_t bcd) {
    const unsigned limits[3] = {0x23, 0x59, 0x59};
    for (int field = 0; field < 3; ++field) {
        const unsigned value = (bcd >> (16 - 8 * field)) & 0xFF;
        if ((value & 0x0F) > 9 || (value >> 4) > 9 || value > limits[field]) return false;
    }
    return true;
}

// Whether an event's start is a time: a time of day on a date. MJD 0 is no date, as the
// decoders read it (CMjdUtcTime gives it no year, month or day, and so the pages and
// summary show none): it is what a start that was never set holds.
bool IsDvbStartTime(uint16_t mjd, uint32_t bcd) { return mjd != 0 && IsBcdTimeOfDay(bcd); }

// A text of an element that holds one line (a title, a name, a rating): each run of line
// breaks, with the blanks around it, as one space.
std::string OneLine(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool lineBreak = false;
    for (const char c : text) {
        if (c == '\n') {
            while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
            lineBreak = true;
            continue;
        }
        if (lineBreak) {
            if (c == ' ' || c == '\t') continue;
            if (!out.empty()) out.push_back(' ');
            lineBreak = false;
        }
        out.push_back(c);
    }
    return out;
}

// ---- Reading the store ----

const CSectionVector& StoreList(IStoreInspection* pStore, ETableList list) {
    // Static, because the function returns a reference that must stay valid after it ends. A
    // failed call and a null list look to callers like a list without sections.
    static const CSectionVector empty;
    void* pList = nullptr;
    if (FAILED(pStore->GetStoreList(static_cast<DWORD>(list), &pList)) || pList == nullptr) return empty;
    // No copy is made: the list and the sections in it may be used only while the caller holds the
    // store's read guard. The cast relies on the store handing out a CSectionVector through the
    // void pointer.
    return *static_cast<const CSectionVector*>(pList);
}

// Whether a section carrying an event replaces the one found before it: within one
// sub-table the newer version_number (modulo 32, as the versions count on) wins; between
// sub-tables present/following wins over schedule, and otherwise the section read later,
// as the store keeps each list in the order the sections arrived.
struct SCarrier {
    // Not owned; it points into the store and is good for as long as the guard is held.
    const CLongSection* section;
    bool presentFollowing;
};
// Returns true when the later section should take over. The caller states whether both belong to
// one sub-table, because version numbers of different sub-tables cannot be compared.
bool Replaces(const SCarrier& later, const SCarrier& earlier, bool sameSubTable) {
    if (sameSubTable) {
        // The masked difference is the number of steps forward from the earlier version. Later 1
        // against earlier 31 gives 2, so it is newer; later 30 against earlier 1 gives 29, which
        // is 16 or more and so counts as older. Equal versions give 0 and are settled by the rules
        // below.
        const unsigned step = (later.section->GetVersionNumber() - earlier.section->GetVersionNumber()) & 0x1Fu;
        if (step != 0) return step < 16;
    }
    if (later.presentFollowing != earlier.presentFollowing) return later.presentFollowing;
    return true;
}

void ReadDvbChannels(IStoreInspection* pStore, SGuide& guide) {
    // Other first, so that a service that both name is the actual one's.
    for (const ETableList list : {kSdtOtherList, kSdtList}) {
        for (const CSection* section : StoreList(pStore, list)) {
            const auto& sdt = static_cast<const CSdtSection&>(*section);
            for (const CSdtService* service : sdt.GetServices()) {
                SChannel channel;
                channel.originalNetworkId = sdt.GetOriginalNetworkId();
                channel.transportStreamId = sdt.GetTableIdExtension();
                channel.serviceId = service->GetServiceId();
                channel.listed = true;
                if (const auto* descriptor = FindFirst<CServiceDescriptor>(*service)) {
                    const std::string name = GuideText(descriptor->GetServiceNameUtf8());
                    if (!name.empty()) channel.names.push_back(name);
                    channel.provider = GuideText(descriptor->GetServiceProviderNameUtf8());
                }
                guide.channels[{kDvbChannel, channel.originalNetworkId, channel.transportStreamId,
                                channel.serviceId}] = std::move(channel);
            }
        }
    }
}

// The descriptions of a DVB event by language: the short text, the extended items
// ("description: item" a line) and the extended text, the extended descriptors of a
// language taken in their descriptor_number order.
std::vector<SText> DvbDescriptions(const CEitEvent& event) {
    std::vector<std::string> languages;
    auto languageIndex = [&](const std::string& lang) {
        const auto found = std::find(languages.begin(), languages.end(), lang);
        if (found != languages.end()) return static_cast<size_t>(found - languages.begin());
        languages.push_back(lang);
        return languages.size() - 1;
    };
    std::vector<std::string> shortTexts;
    std::vector<std::vector<const CExtendedEventDescriptor*>> extended;
    auto grow = [&](size_t index) {
        if (shortTexts.size() <= index) shortTexts.resize(index + 1);
        if (extended.size() <= index) extended.resize(index + 1);
    };
    ForEach<CShortEventDescriptor>(event, [&](const CShortEventDescriptor& descriptor) {
        const size_t index = languageIndex(Language(descriptor.GetLanguageCode()));
        grow(index);
        if (shortTexts[index].empty()) shortTexts[index] = GuideText(descriptor.GetEventTextUtf8());
    });
    ForEach<CExtendedEventDescriptor>(event, [&](const CExtendedEventDescriptor& descriptor) {
        const size_t index = languageIndex(Language(descriptor.GetLanguageCode()));
        grow(index);
        extended[index].push_back(&descriptor);
    });
    std::vector<SText> descriptions;
    for (size_t index = 0; index < languages.size(); ++index) {
        grow(index);
        std::vector<const CExtendedEventDescriptor*>& parts = extended[index];
        std::stable_sort(parts.begin(), parts.end(), [](const auto* a, const auto* b) {
            return a->GetDescriptorNumber() < b->GetDescriptorNumber();
        });
        // An item without a description goes on with the item before it (an item split
        // between two descriptors).
        std::vector<std::pair<std::string, std::string>> items;
        std::string text;
        for (const CExtendedEventDescriptor* part : parts) {
            for (const CExtendedEventItem* item : part->GetItems()) {
                if (item->GetItemDescriptionUtf8().empty() && !items.empty())
                    items.back().second += item->GetItemUtf8();
                else
                    items.emplace_back(item->GetItemDescriptionUtf8(), item->GetItemUtf8());
            }
            text += part->GetEventTextUtf8();
        }
        std::vector<std::string> lines;
        if (!shortTexts[index].empty()) lines.push_back(shortTexts[index]);
        for (const auto& [description, item] : items) {
            const std::string name = GuideText(description);
            const std::string value = GuideText(item);
            if (value.empty()) continue;
            lines.push_back(name.empty() ? value : name + ": " + value);
        }
        const std::string extendedText = GuideText(text);
        if (!extendedText.empty()) lines.push_back(extendedText);
        std::string joined;
        for (const std::string& line : lines) joined += (joined.empty() ? "" : "\n") + line;
        AddText(descriptions, languages[index], joined);
    }
    return descriptions;
}

void ReadDvbProgrammes(IStoreInspection* pStore, SGuide& guide) {
    struct SFound {
        SCarrier carrier;
        const CEitEvent* event;
    };
    // By original_network_id, transport_stream_id, service_id and event_id.
    std::map<std::tuple<uint16_t, uint16_t, uint16_t, uint16_t>, SFound> events;
    for (const ETableList list : {kEitPfList, kEitPfOtherList, kEitScheduleList, kEitScheduleOtherList}) {
        const bool presentFollowing = list == kEitPfList || list == kEitPfOtherList;
        // While a new version of a sub-table comes in, sections of the one before it may
        // still be stored: only the newest version's events count (0 follows 31).
        std::map<std::tuple<uint8_t, uint16_t, uint16_t, uint16_t>, uint8_t> newest;
        auto subTable = [](const CEitSection& eit) {
            return std::make_tuple(eit.GetTableId(), eit.GetOriginalNetworkId(), eit.GetTransportStreamId(),
                                   eit.GetTableIdExtension());
        };
        for (const CSection* section : StoreList(pStore, list)) {
            const auto& eit = static_cast<const CEitSection&>(*section);
            const auto [at, inserted] = newest.emplace(subTable(eit), eit.GetVersionNumber());
            const unsigned step = (eit.GetVersionNumber() - at->second) & 0x1Fu;
            if (!inserted && step != 0 && step < 16) at->second = eit.GetVersionNumber();
        }
        for (const CSection* section : StoreList(pStore, list)) {
            const auto& eit = static_cast<const CEitSection&>(*section);
            if (eit.GetVersionNumber() != newest[subTable(eit)]) continue;
            for (const CEitEvent* event : eit.GetEvents()) {
                const SFound found{{&eit, presentFollowing}, event};
                const auto key = std::make_tuple(eit.GetOriginalNetworkId(), eit.GetTransportStreamId(),
                                                 eit.GetTableIdExtension(), event->GetEventId());
                const auto [at, inserted] = events.emplace(key, found);
                if (inserted) continue;
                const auto& earlier = static_cast<const CEitSection&>(*at->second.carrier.section);
                const bool sameSubTable = earlier.GetTableId() == eit.GetTableId();
                if (Replaces(found.carrier, at->second.carrier, sameSubTable)) at->second = found;
            }
        }
    }
    for (const auto& [key, found] : events) {
        const CEitEvent& event = *found.event;
        // An undefined start has every bit set (an NVOD reference event, for one).
        if (event.GetStartTimeMjd() == 0xFFFF && event.GetStartTimeBcd() == 0xFFFFFF) {
            ++guide.undefinedStarts;
            continue;
        }
        if (!IsDvbStartTime(event.GetStartTimeMjd(), event.GetStartTimeBcd())) {
            ++guide.invalidStarts;
            continue;
        }
        const auto [onid, tsid, sid, eventId] = key;
        const ChannelKey channelKey{kDvbChannel, onid, tsid, sid};
        SChannel& channel = guide.channels[channelKey];
        if (!channel.listed) {
            channel.originalNetworkId = onid;
            channel.transportStreamId = tsid;
            channel.serviceId = sid;
        }
        SProgramme programme;
        programme.channel = channelKey;
        programme.eventId = eventId;
        programme.start = MjdUtcSeconds(event.GetStartTimeMjd(), event.GetStartTimeBcd());
        programme.stop = programme.start + CBcdTime(event.GetDuration()).GetTotalSeconds();
        ForEach<CShortEventDescriptor>(event, [&](const CShortEventDescriptor& descriptor) {
            AddText(programme.titles, Language(descriptor.GetLanguageCode()), GuideText(descriptor.GetEventNameUtf8()));
        });
        programme.descriptions = DvbDescriptions(event);
        ForEach<CContentDescriptor>(event, [&](const CContentDescriptor& descriptor) {
            for (const CContentEntry& entry : descriptor.GetEntries()) {
                const char* name = ContentGenreName(entry.GetContentNibbleLevel1(), entry.GetContentNibbleLevel2());
                if (name != nullptr && std::find(programme.categories.begin(), programme.categories.end(), name) ==
                                           programme.categories.end())
                    programme.categories.emplace_back(name);
            }
        });
        ForEach<CParentalRatingDescriptor>(event, [&](const CParentalRatingDescriptor& descriptor) {
            for (const CParentalRatingEntry& entry : descriptor.GetEntries()) {
                // 0 is undefined; 1 to 15 a minimum age of rating + 3; above, the
                // broadcaster's own.
                const uint8_t rating = entry.GetRating();
                if (rating == 0) continue;
                programme.ratings.push_back(
                    {GuideText(entry.GetCountryCode()), rating <= 0x0F ? Number("%u", rating + 3u) : Number("0x%.2X", rating)});
            }
        });
        guide.programmes.push_back(std::move(programme));
    }
}

// Without an STT the ATSC times are read with the GPS-UTC offset that has held since the
// leap second of 2016-12-31, the last one: right for any stream since.
constexpr int kGpsUtcOffsetWithoutStt = 18;

// Adds the ATSC channels and events. The steps build on one another: the time offset first, then
// the virtual channels, the index from source to channel, the rating and text tables by their ids,
// and the events last, which use all of these.
void ReadAtsc(IStoreInspection* pStore, SGuide& guide) {
    const CSectionVector& stt = StoreList(pStore, kSttList);
    guide.gpsUtcOffset = kGpsUtcOffsetWithoutStt;
    if (!stt.empty()) {
        guide.sttStored = true;
        // The last STT in the list is used, the one that arrived latest, and its offset applies to
        // all ATSC events.
        guide.gpsUtcOffset = static_cast<const CSttSection&>(*stt.back()).GetGpsUtcOffset();
    }

    for (const ETableList list : {kTvctList, kCvctList}) {
        for (const CSection* section : StoreList(pStore, list)) {
            const uint16_t tsid = static_cast<const CLongSection&>(*section).GetTableIdExtension();
            // One lambda serves both tables: it takes the part that terrestrial and cable channels
            // share, and the branches below do the cast that each list needs.
            auto add = [&](const CVctChannel& vct) {
                SChannel channel;
                channel.transportStreamId = tsid;
                channel.major = vct.GetMajorChannelNumber();
                channel.minor = vct.GetMinorChannelNumber();
                channel.sourceId = vct.GetSourceId();
                channel.listed = true;
                const std::string shortName = GuideText(vct.GetShortName());
                if (!shortName.empty()) channel.names.push_back(shortName);
                if (const auto* extended = FindFirst<CExtendedChannelNameDescriptor>(vct)) {
                    const std::string longName = FirstText(extended->GetLongChannelNameText());
                    // The long name goes second, so the short name stays the main one; an
                    // identical long name would show the same text twice.
                    if (!longName.empty() && longName != shortName) channel.names.push_back(longName);
                }
                // Keyed by stream, major and minor, so a channel read again replaces the earlier
                // entry. Cable tables are read last and win over terrestrial ones with the same
                // numbers.
                guide.channels[{kAtscChannel, tsid, channel.major, channel.minor}] = std::move(channel);
            };
            if (list == kTvctList) {
                for (const CTvctChannel* channel : static_cast<const CTvctSection&>(*section).GetChannels()) add(*channel);
            } else {
                for (const CCvctChannel* channel : static_cast<const CCvctSection&>(*section).GetChannels()) add(*channel);
            }
        }
    }
    // A source's events go to the first virtual channel that carries it.
    std::map<uint16_t, ChannelKey> channelOfSource;
    for (const auto& [key, channel] : guide.channels)
        if (std::get<0>(key) == kAtscChannel) channelOfSource.emplace(channel.sourceId, key);

    // The latest RRT of each region wins, as the assignment overwrites the one before it.
    std::map<uint8_t, const CRrtSection*> regions;
    for (const CSection* section : StoreList(pStore, kRrtList)) {
        const auto* rrt = static_cast<const CRrtSection*>(section);
        regions[rrt->GetRatingRegion()] = rrt;
    }
    // The same holds for extended texts: the section stored last for an ETM id is the one used.
    std::map<uint32_t, const CEttSection*> texts;
    for (const CSection* section : StoreList(pStore, kEttList)) {
        const auto* ett = static_cast<const CEttSection*>(section);
        texts[ett->GetEtmId()] = ett;
    }

    struct SFound {
        SCarrier carrier;
        const CAtscEitEvent* event;
    };
    std::map<std::pair<uint16_t, uint16_t>, SFound> events;  // by source_id and event_id
    for (const CSection* section : StoreList(pStore, kAtscEitList)) {
        const auto& eit = static_cast<const CAtscEitSection&>(*section);
        for (const CAtscEitEvent* event : eit.GetEvents()) {
            // The flag for present/following is false throughout, as no such split is made here;
            // the choice rests on the version and, for equal versions, on the order of arrival.
            const SFound found{{&eit, false}, event};
            const auto [at, inserted] = events.emplace(std::make_pair(eit.GetTableIdExtension(), event->GetEventId()), found);
            if (!inserted && Replaces(found.carrier, at->second.carrier, true)) at->second = found;
        }
    }
    guide.atscEvents = !events.empty();
    for (const auto& [key, found] : events) {
        const auto [sourceId, eventId] = key;
        const CAtscEitEvent& event = *found.event;
        // Assumes a source without a virtual channel; the lookup below replaces the key when one
        // carries the source.
        ChannelKey channelKey{kAtscSource, sourceId, 0, 0};
        if (const auto at = channelOfSource.find(sourceId); at != channelOfSource.end()) {
            channelKey = at->second;
        } else {
            // Adds the bare source as a channel of its own. Here too operator[] finds the entry
            // again for the source's further events.
            SChannel& channel = guide.channels[channelKey];
            channel.sourceId = sourceId;
        }
        SProgramme programme;
        programme.channel = channelKey;
        programme.eventId = eventId;
        // ATSC start times count GPS seconds, which run ahead of UTC by the leap seconds since
        // 1980. An offset of 18 therefore puts the start 18 s earlier than an offset of 0 would.
        programme.start = GpsToUtcSeconds(event.GetStartTime(), static_cast<uint8_t>(guide.gpsUtcOffset));
        programme.stop = programme.start + event.GetLengthInSeconds();
        programme.titles = LanguageTexts(event.GetTitleText());
        // An event's text is found by an ETM id made from its source_id and event_id; without a
        // matching ETT the programme has no description.
        if (const auto at = texts.find(EventEtmId(sourceId, eventId)); at != texts.end())
            programme.descriptions = LanguageTexts(at->second->GetExtendedTextMessage());
        ForEach<CContentAdvisoryDescriptor>(event, [&](const CContentAdvisoryDescriptor& descriptor) {
            for (const CRatingRegion* region : descriptor.GetRatingRegions()) {
                const auto rrt = regions.find(region->GetRatingRegion());
                const CRrtSection* table = rrt != regions.end() ? rrt->second : nullptr;
                SRating rating;
                rating.system = table != nullptr ? FirstText(table->GetRatingRegionNameText()) : std::string();
                // Covers both a region without a stored table and a table whose name is blank.
                if (rating.system.empty()) rating.system = Number("ATSC rating region %u", region->GetRatingRegion());
                // Each rated dimension by the table's abbreviated value name; without the
                // table, the descriptor's own description, or else the numbers.
                std::string named;
                std::string numbered;
                // False from the start without a table, so the names can win only if the table
                // supplied each one of them.
                bool allNamed = table != nullptr;
                for (const CRatedDimension* rated : region->GetDimensions()) {
                    const uint8_t j = rated->GetRatingDimensionJ();
                    const uint8_t v = rated->GetRatingValue();
                    std::string name;
                    // Both numbers come from the stream and index the table's lists, so each is
                    // checked against the size first. One out of range leaves the name empty.
                    if (table != nullptr && j < table->GetDimensions().size()) {
                        const CRrtDimension& dimension = *table->GetDimensions()[j];
                        if (v < dimension.GetValues().size()) {
                            const CRrtValue& value = *dimension.GetValues()[v];
                            name = FirstText(value.GetAbbrevRatingValueText());
                            if (name.empty()) name = FirstText(value.GetRatingValueText());
                        }
                    }
                    // A single unnamed dimension rules out the whole list of names, since a
                    // partial list would read as the complete rating.
                    allNamed = allNamed && !name.empty();
                    named += (named.empty() ? "" : ", ") + name;
                    // Built alongside as the last resort, for instance "dimension 0 value 3,
                    // dimension 1 value 1".
                    numbered += (numbered.empty() ? "" : ", ") + Number("dimension %u", j) + Number(" value %u", v);
                }
                const std::string description = FirstText(region->GetRatingDescriptionText());
                // The order of choice is all names, then the first language of the descriptor's
                // own description, then the numbers. A region with no dimensions and no
                // description leaves the value empty and adds no rating.
                rating.value = allNamed && !named.empty() ? named : !description.empty() ? description : numbered;
                if (!rating.value.empty()) programme.ratings.push_back(std::move(rating));
            }
        });
        guide.programmes.push_back(std::move(programme));
    }
}

// The texts of the elements that hold one line, as one line.
void MakeSingleLineTexts(SGuide& guide) {
    for (auto& [key, channel] : guide.channels) {
        for (std::string& name : channel.names) name = OneLine(name);
        channel.provider = OneLine(channel.provider);
    }
    for (SProgramme& programme : guide.programmes) {
        for (SText& title : programme.titles) title.text = OneLine(title.text);
        for (SRating& rating : programme.ratings) {
            rating.system = OneLine(rating.system);
            rating.value = OneLine(rating.value);
        }
    }
}

SGuide ReadGuide(IStoreInspection* pStore, bool allChannels) {
    SGuide guide;
    const CStoreReadGuard guard(pStore);
    ReadDvbChannels(pStore, guide);
    ReadDvbProgrammes(pStore, guide);
    ReadAtsc(pStore, guide);
    MakeSingleLineTexts(guide);
    // A channel without programmes is no channel of a guide: XMLTV's validator rejects it.
    if (!allChannels) {
        std::set<ChannelKey> withProgrammes;
        for (const SProgramme& programme : guide.programmes) withProgrammes.insert(programme.channel);
        std::erase_if(guide.channels, [&](const auto& entry) { return withProgrammes.count(entry.first) == 0; });
    }
    for (auto& [key, channel] : guide.channels) {
        char id[64];
        const int system = std::get<0>(key);
        if (system == kDvbChannel) {
            std::snprintf(id, sizeof id, "%u.%u.%u.dvb", channel.originalNetworkId, channel.transportStreamId,
                          channel.serviceId);
            if (channel.names.empty()) channel.names.push_back(Number("service %u", channel.serviceId));
        } else if (system == kAtscChannel) {
            std::snprintf(id, sizeof id, "%u.%u.%u.atsc", channel.transportStreamId, channel.major, channel.minor);
            if (channel.names.empty()) channel.names.push_back(Number("%u.", channel.major) + Number("%u", channel.minor));
        } else {
            std::snprintf(id, sizeof id, "source-%u.atsc", channel.sourceId);
            channel.names.push_back(Number("source %u", channel.sourceId));
        }
        channel.id = id;
    }
    std::sort(guide.programmes.begin(), guide.programmes.end(), [](const SProgramme& a, const SProgramme& b) {
        return std::tie(a.channel, a.start, a.eventId) < std::tie(b.channel, b.start, b.eventId);
    });
    return guide;
}

// ---- Writing ----

// "YYYYMMDDhhmmss +0000" of UTC seconds since 1970-01-01.
std::string XmltvTime(int64_t seconds) {
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // C++ division rounds towards zero, so a time before 1970 leaves a negative rest. For -1 the
    // day is 0 and the rest -1; the correction makes them day -1 and 86399, which prints as
    // "19691231235959 +0000".
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const SCalendarDate date = MjdToCalendarDate(static_cast<uint32_t>(days + kMjdOfUnixEpoch));
    char text[40];
    std::snprintf(text, sizeof text, "%.4d%.2u%.2u%.2d%.2d%.2d +0000", date.year, date.month, date.day,
                  static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
    return text;
}

// A guide text as XML character data or an attribute value.
std::string Xml(const std::string& text) {
    // Going through single bytes is enough for UTF-8, as the bytes of a multibyte character are
    // all 0x80 or above and cannot match one of the four escaped characters.
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// An attribute keeps its line feeds and tabs only as references.
std::string XmlAttribute(const std::string& text) {
    // XML parsers turn a literal line feed or tab in an attribute into a space. The references are
    // put in after Xml has run; the other way round their ampersands would be escaped and "&#10;"
    // would show as text.
    std::string out;
    for (const char c : Xml(text)) {
        if (c == '\n') {
            out += "&#10;";
        } else if (c == '\t') {
            out += "&#9;";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Brings its own leading blank, so it can directly follow the element name, and leaves the
// attribute out for an unknown language. Language lets through letters alone, so nothing needs
// escaping.
std::string LangAttribute(const std::string& lang) { return lang.empty() ? "" : " lang=\"" + lang + "\""; }

// The title a programme shows when its event names none: XMLTV requires one.
std::string UntitledTitle(const SProgramme& programme) {
    return Number("event %u", programme.eventId) + " (no title)";
}

// The XMLTV document, written to `out` as it is made.
void WriteXmltv(const SGuide& guide, const std::string& input, FILE* out) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n";
    x += "<tv generator-info-name=\"kestrival\" source-info-name=\"" + XmlAttribute(GuideText(DisplayName(input))) +
         "\">\n";
    for (const auto& [key, channel] : guide.channels) {
        x += "  <channel id=\"" + channel.id + "\">\n";
        for (const std::string& name : channel.names) x += "    <display-name>" + Xml(name) + "</display-name>\n";
        x += "  </channel>\n";
        SpillText(x, out, kOutputPiece);
    }
    for (const SProgramme& programme : guide.programmes) {
        x += "  <programme start=\"" + XmltvTime(programme.start) + "\" stop=\"" + XmltvTime(programme.stop) +
             "\" channel=\"" + guide.channels.at(programme.channel).id + "\">\n";
        if (programme.titles.empty()) x += "    <title>" + Xml(UntitledTitle(programme)) + "</title>\n";
        for (const SText& title : programme.titles)
            x += "    <title" + LangAttribute(title.lang) + ">" + Xml(title.text) + "</title>\n";
        for (const SText& description : programme.descriptions)
            x += "    <desc" + LangAttribute(description.lang) + ">" + Xml(description.text) + "</desc>\n";
        for (const std::string& category : programme.categories)
            x += "    <category lang=\"en\">" + Xml(category) + "</category>\n";
        for (const SRating& rating : programme.ratings) {
            x += "    <rating" + (rating.system.empty() ? "" : " system=\"" + XmlAttribute(rating.system) + "\"") + ">\n";
            x += "      <value>" + Xml(rating.value) + "</value>\n    </rating>\n";
        }
        x += "  </programme>\n";
        SpillText(x, out, kOutputPiece);
    }
    x += "</tv>\n";
    SpillText(x, out);
}

// Unlike the XMLTV writer, this writes the language even when it is empty, so each entry has the
// same two keys.
void JsonTexts(CJsonWriter& json, const char* key, const std::vector<SText>& texts) {
    json.Key(key);
    json.BeginArray();
    for (const SText& text : texts) {
        json.BeginObject(true);
        json.Key("lang");
        json.String(text.lang);
        json.Key("text");
        json.String(text.text);
        json.EndObject();
    }
    json.EndArray();
}

// The JSON document, written to `out` as it is made. "input" is the name as dump --json
// gives it.
void WriteJson(const SGuide& guide, const std::string& input, FILE* out) {
    CJsonWriter json(out);
    json.BeginObject();
    json.Key("input");
    json.String(input);
    json.Key("sttStored");
    json.Bool(guide.sttStored);
    json.Key("gpsUtcOffset");
    json.Number(guide.gpsUtcOffset);
    json.Key("undefinedStartsLeftOut");
    json.Number(static_cast<long long>(guide.undefinedStarts));
    json.Key("invalidStartsLeftOut");
    json.Number(static_cast<long long>(guide.invalidStarts));
    json.Key("channels");
    json.BeginArray();
    for (const auto& [key, channel] : guide.channels) {
        json.BeginObject();
        json.Key("id");
        json.String(channel.id);
        json.Key("system");
        json.String(std::get<0>(key) == kDvbChannel ? "dvb" : "atsc");
        json.Key("listed");
        json.Bool(channel.listed);
        json.Key("names");
        json.BeginArray(true);
        for (const std::string& name : channel.names) json.String(name);
        json.EndArray();
        if (std::get<0>(key) == kDvbChannel) {
            json.Key("provider");
            json.String(channel.provider);
            json.Key("originalNetworkId");
            json.Number(channel.originalNetworkId);
            json.Key("transportStreamId");
            json.Number(channel.transportStreamId);
            json.Key("serviceId");
            json.Number(channel.serviceId);
        } else {
            if (std::get<0>(key) == kAtscChannel) {
                json.Key("transportStreamId");
                json.Number(channel.transportStreamId);
                json.Key("major");
                json.Number(channel.major);
                json.Key("minor");
                json.Number(channel.minor);
            }
            json.Key("sourceId");
            json.Number(channel.sourceId);
        }
        json.EndObject();
    }
    json.EndArray();
    json.Key("programmes");
    json.BeginArray();
    for (const SProgramme& programme : guide.programmes) {
        json.BeginObject();
        json.Key("channel");
        json.String(guide.channels.at(programme.channel).id);
        json.Key("eventId");
        json.Number(programme.eventId);
        json.Key("start");
        json.String(XmltvTime(programme.start));
        json.Key("stop");
        json.String(XmltvTime(programme.stop));
        json.Key("duration");
        json.Number(programme.stop - programme.start);
        JsonTexts(json, "titles", programme.titles);
        JsonTexts(json, "descriptions", programme.descriptions);
        json.Key("categories");
        json.BeginArray(true);
        for (const std::string& category : programme.categories) json.String(category);
        json.EndArray();
        json.Key("ratings");
        json.BeginArray();
        for (const SRating& rating : programme.ratings) {
            json.BeginObject(true);
            json.Key("system");
            json.String(rating.system);
            json.Key("value");
            json.String(rating.value);
            json.EndObject();
        }
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
}

}  // namespace

int RunEpg(const std::string& input, const SEpgOptions& options, FILE* out, FILE* err) {
    const CInterruptScope interrupts;
    CAnalyserGraph graph;
    std::string error;
    bool ran = false;
    if (!OpenAndRun(graph, input, {options.duration, options.packets}, err, ran, error)) return 1;
    const std::string name = ShortDisplayName(input);

    auto* pStore = QueryAs<IStoreInspection>(graph.Filter(), IID_IStoreInspection);
    if (pStore == nullptr) {
        std::fprintf(err, "kestrival: %s: the filter offers no view of its table store\n", name.c_str());
        return 1;
    }
    const SGuide guide = ReadGuide(pStore, options.allChannels);
    pStore->Release();

    if (options.json)
        WriteJson(guide, input, out);
    else
        WriteXmltv(guide, input, out);
    if (guide.undefinedStarts != 0)
        std::fprintf(err, "kestrival: %s: %llu event(s) with an undefined start left out of the guide\n", name.c_str(),
                     static_cast<unsigned long long>(guide.undefinedStarts));
    if (guide.invalidStarts != 0)
        std::fprintf(err, "kestrival: %s: %llu event(s) whose start is no time (BCD digits out of range, or MJD 0) "
                     "left out of the guide\n",
                     name.c_str(), static_cast<unsigned long long>(guide.invalidStarts));
    if (guide.atscEvents && !guide.sttStored)
        std::fprintf(err, "kestrival: %s: no STT stored: the ATSC event times are read with a GPS-UTC offset of %d s, "
                     "the offset since 2017-01-01\n",
                     name.c_str(), guide.gpsUtcOffset);
    if (!ran) {
        std::fprintf(err, "kestrival: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

// The demo multiplex, reassembled with the demultiplexer's core and read back with the
// section classes: every table family that the pages show is there, consistent with the
// others, and the stream is clean at the packet level.
#include "tests/support/TestData.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "app/DemoInput.h"
#include "app/Summary.h"
#include "atsc/Ac3AudioDescriptor.h"
#include "atsc/AtscDescriptors.h"
#include "atsc/AtscEitSection.h"
#include "atsc/EttSection.h"
#include "atsc/MgtSection.h"
#include "atsc/MultipleString.h"
#include "atsc/RrtSection.h"
#include "atsc/SttSection.h"
#include "atsc/VctSections.h"
#include "dvb/BatSection.h"
#include "dvb/DeliveryDescriptors.h"
#include "dvb/DvbTime.h"
#include "dvb/EitSection.h"
#include "dvb/EventDescriptors.h"
#include "dvb/NameDescriptors.h"
#include "dvb/NetworkServiceDescriptors.h"
#include "dvb/NitSection.h"
#include "dvb/SdtSection.h"
#include "dvb/StreamDescriptors.h"
#include "dvb/TdtSection.h"
#include "dvb/TotSection.h"
#include "platform/runtime/TsDemuxCore.h"
#include "psi/CatSection.h"
#include "psi/MpegDescriptors.h"
#include "psi/PatSection.h"
#include "psi/PmtSection.h"
#include "sections/Crc32.h"

namespace {

constexpr size_t kPacket = 188;

// Collects the descriptors with this tag in list order. One that has the tag but was not parsed as
// T fails the test and is left out, so callers get no null pointers. The pointers are the ones the
// list hands out, not copies, so the parsed section has to outlive them.
template <class T>
std::vector<const T*> All(const CDescriptorList& list, uint8_t tag) {
    std::vector<const T*> found;
    for (const CDescriptor* d : list.GetDescriptors())
        if (d->GetTag() == tag) {
            const T* typed = dynamic_cast<const T*>(d);
            EXPECT_NE(typed, nullptr) << "tag 0x" << std::hex << int{tag};
            if (typed != nullptr) found.push_back(typed);
        }
    return found;
}

// With CDescriptor itself as T each parsed class passes the cast, so the tests use
// First<CDescriptor> to ask only whether a tag is present.
template <class T>
const T* First(const CDescriptorList& list, uint8_t tag) {
    const std::vector<const T*> found = All<T>(list, tag);
    return found.empty() ? nullptr : found.front();
}

// A copy of one section with the PID it came on. The accessors read the long header's fixed
// positions without checking the length or the syntax bit, so Extension and Version mean something
// only for long sections. Version drops the current_next bit and the reserved bits: 0xC3 in byte 5
// shifts to 0x61 and masks to version 1.
struct SSeen {
    uint16_t pid;
    std::vector<uint8_t> bytes;
    const uint8_t* Data() const { return bytes.data(); }
    uint8_t TableId() const { return bytes[0]; }
    uint16_t Extension() const { return static_cast<uint16_t>((bytes[3] << 8) | bytes[4]); }
    uint8_t Version() const { return static_cast<uint8_t>((bytes[5] >> 1) & 0x1F); }
};

// Maps what the tables point to, as the section filter has the demultiplexer do, and the
// elementary streams of every programme, and keeps every section and the PES byte counts.
class CCollector final : public ITsDemuxSink {
public:
    CCollector() {
        // The PIDs that are fixed by the standards and so known before any table arrives: PAT,
        // CAT, NIT, SDT with BAT, EIT, TDT with TOT, and the ATSC base PID. The others are mapped
        // by OnSection as the tables name them.
        for (uint16_t pid : {0x0000, 0x0001, 0x0010, 0x0011, 0x0012, 0x0014, 0x1FFB})
            m_core.MapPid(pid, ETsPidMode::Psi);
    }
    void Push(const std::vector<uint8_t>& stream) {
        // A partial packet at the end is not pushed: 400 bytes give packets at 0 and 188, and the
        // loop stops at 376.
        for (size_t at = 0; at + kPacket <= stream.size(); at += kPacket) m_core.PushPacket(stream.data() + at);
    }

    // Runs while the stream is being pushed, so a PID is collected only from the point where a
    // table has named it. The section is stored before the CRC test, which lets the tests see
    // damaged sections as well.
    void OnSection(uint16_t pid, const uint8_t* section, size_t length) override {
        sections.push_back({pid, std::vector<uint8_t>(section, section + length)});
        // Only a long section is turned away for a bad CRC, because a short one need not carry
        // any. A damaged table must not map PIDs.
        if (!CheckSectionCrc(section, length) && (section[1] & 0x80) != 0) return;
        switch (section[0]) {
        case 0x00: {
            const CPatSection pat(section);
            // Only programme entries are followed; the network entry's PID is among those that the
            // constructor maps.
            for (const CPatEntry* e : pat.GetProgramEntries()) Map(e->GetPid(), ETsPidMode::Psi);
            break;
        }
        case 0x01: {
            const CCatSection cat(section);
            for (const CCaDescriptor* ca : All<CCaDescriptor>(cat, 0x09)) Map(ca->GetCaPid(), ETsPidMode::Psi);
            break;
        }
        case 0x02: {
            const CPmtSection pmt(section);
            // This looks at the programme's own descriptors, which name the ECM PIDs. The
            // elementary streams are mapped in the other mode, so that they arrive as PES payload
            // and not as sections.
            for (const CCaDescriptor* ca : All<CCaDescriptor>(pmt, 0x09)) Map(ca->GetCaPid(), ETsPidMode::Psi);
            for (const CPmtStream* s : pmt.GetStreams()) Map(s->GetElementaryPid(), ETsPidMode::ElementaryStream);
            break;
        }
        case 0xC7: {
            const CMgtSection mgt(section);
            for (const CMgtTableEntry* e : mgt.GetTables()) Map(e->GetTableTypePid(), ETsPidMode::Psi);
            break;
        }
        default:
            break;
        }
    }
    // Payload arrives in pieces, so the bytes are summed over all calls, while a PES packet is
    // counted only at the piece that starts it.
    void OnPesPayload(uint16_t pid, const uint8_t*, size_t length, bool pesStart) override {
        pesBytes[pid] += length;
        if (pesStart) ++pesStarts[pid];
    }

    const STsDemuxCounters& Counters() const { return m_core.GetCounters(); }

    std::vector<SSeen> sections;
    std::map<uint16_t, uint64_t> pesBytes;
    std::map<uint16_t, int> pesStarts;

private:
    void Map(uint16_t pid, ETsPidMode mode) {
        // Tables repeat throughout the stream and may name the same PID, so the first mapping
        // stands and later ones change nothing.
        if (m_core.GetPidMode(pid) == ETsPidMode::None) m_core.MapPid(pid, mode);
    }
    // Declared after the containers, so that they exist before the core gets its pointer to this
    // sink and are destroyed only after the core.
    CTsDemuxCore m_core{this};
};

// The stream is built and demultiplexed once for the whole suite, and the tests then inspect the
// result in any order. Of and Last return pointers into the collector's section vector; these stay
// valid because nothing is pushed after SetUpTestSuite. A test that pushed more packets could move
// the sections and leave such pointers dangling.
class DemoInputTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_stream = new std::vector<uint8_t>(BuildDemoTransportStream());
        s_collector = new CCollector();
        s_collector->Push(*s_stream);
    }
    static void TearDownTestSuite() {
        delete s_collector;
        delete s_stream;
    }

    // The result is in order of arrival, so front() is the earliest section of the table and
    // back() the newest. Repetitions are included.
    static std::vector<const SSeen*> Of(uint8_t tableId) {
        std::vector<const SSeen*> found;
        for (const SSeen& s : s_collector->sections)
            if (s.TableId() == tableId) found.push_back(&s);
        return found;
    }
    // The last section of this table and table_id_extension.
    static const SSeen* Last(uint8_t tableId, uint16_t extension, uint8_t sectionNumber = 0) {
        // The loop runs to the end on purpose, so that a later repetition or version replaces an
        // earlier one. Null means that no section matched.
        const SSeen* last = nullptr;
        for (const SSeen* s : Of(tableId))
            if (s->Extension() == extension && s->bytes[6] == sectionNumber) last = s;
        return last;
    }

    static std::vector<uint8_t>* s_stream;
    static CCollector* s_collector;
};

std::vector<uint8_t>* DemoInputTest::s_stream = nullptr;
CCollector* DemoInputTest::s_collector = nullptr;

// Checks the raw packets without the demultiplexer first, then the demultiplexer's own counters,
// and last the CRC of every section it delivered. The direct walk also covers PIDs that the
// collector never maps.
TEST_F(DemoInputTest, PacketsAreWholeCountOnAndCarryOnlyGoodSections) {
    const std::vector<uint8_t>& ts = *s_stream;
    ASSERT_EQ(ts.size() % kPacket, 0u);
    EXPECT_GT(ts.size(), 100u * 1024);
    EXPECT_LT(ts.size(), 1024u * 1024);
    EXPECT_EQ(BuildDemoTransportStream(), ts) << "the demo is the same on every build";

    // Continuity on every PID, mapped or not: packets with a payload count on, packets
    // with an adaptation field only repeat the counter.
    std::map<uint16_t, int> last;
    std::set<uint16_t> pcrPids;
    size_t nulls = 0;
    for (size_t at = 0; at < ts.size(); at += kPacket) {
        const uint8_t* p = ts.data() + at;
        ASSERT_EQ(p[0], 0x47) << at;
        // The PID is 13 bits wide, with its top 5 in the second byte: 0x41 and 0x00 give 0x0100,
        // as the flag bits above are masked off.
        const auto pid = static_cast<uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
        // The continuity counter of null packets is undefined, so they are counted but left out of
        // the check.
        if (pid == 0x1FFF) {
            ++nulls;
            continue;
        }
        const bool payload = (p[3] & 0x10) != 0;
        // The flags byte p[5] exists only when the packet has an adaptation field and its length
        // is not 0. Bit 0x10 in it says that a PCR follows.
        if ((p[3] & 0x20) != 0 && p[4] > 0 && (p[5] & 0x10) != 0) pcrPids.insert(pid);
        const int cc = p[3] & 0x0F;
        if (auto it = last.find(pid); it != last.end())
            EXPECT_EQ(cc, payload ? (it->second + 1) & 0x0F : it->second)
                << "PID 0x" << std::hex << pid << " at " << std::dec << at;
        else if (!payload)
            continue;
        last[pid] = cc;
    }
    EXPECT_GT(nulls, 0u);
    // One PCR PID for each of the four programmes, and a PCR nowhere else.
    EXPECT_EQ(pcrPids, (std::set<uint16_t>{0x0101, 0x0201, 0x0301, 0x0401}));

    const STsDemuxCounters& c = s_collector->Counters();
    EXPECT_EQ(c.errorPackets, 0u);
    EXPECT_EQ(c.continuityGaps, 0u);
    EXPECT_EQ(c.duplicatePackets, 0u);
    EXPECT_EQ(c.SectionsDropped(), 0u);
    EXPECT_EQ(c.pesPacketsCut, 0u);

    size_t checked = 0;
    for (const SSeen& s : s_collector->sections) {
        const uint8_t tableId = s.TableId();
        // The TDT is the one table with a fixed size and no CRC: 3 header bytes and 5 of time. The
        // TOT, 0x73, has to be named in the next branch because it is a short section that carries
        // a CRC all the same.
        if (tableId == 0x70) {
            EXPECT_EQ(s.bytes.size(), 8u);
        } else if ((s.bytes[1] & 0x80) != 0 || tableId == 0x73) {
            EXPECT_TRUE(CheckSectionCrc(s.Data(), s.bytes.size())) << "table 0x" << std::hex << int{tableId};
            ++checked;
        } else {
            EXPECT_GE(tableId, 0x80) << "only the CA message sections go without a CRC";
            EXPECT_LE(tableId, 0x8F);
        }
    }
    // Keeps the loop from passing when few or no sections arrived.
    EXPECT_GT(checked, 500u);
}

TEST_F(DemoInputTest, PatPmtsAndCatDescribeTheProgrammesAndWhereTheirStreamsAre) {
    // The extension of a PAT is the transport_stream_id, 0x0401 for this stream.
    const SSeen* patSeen = Last(0x00, 0x0401);
    ASSERT_NE(patSeen, nullptr);
    const CPatSection pat(patSeen->Data());
    ASSERT_EQ(pat.GetNetworkEntries().size(), 1u);
    EXPECT_EQ(pat.GetNetworkEntries()[0]->GetPid(), 0x0010);
    ASSERT_EQ(pat.GetProgramEntries().size(), 4u);

    std::set<uint8_t> streamTypes;
    for (const CPatEntry* entry : pat.GetProgramEntries()) {
        // The extension of a PMT is its program_number, so the PAT entry leads straight to its
        // section. Comparing the PIDs then proves that the PMT travels where the PAT says.
        const SSeen* seen = Last(0x02, entry->GetProgramNumber());
        ASSERT_NE(seen, nullptr) << entry->GetProgramNumber();
        EXPECT_EQ(seen->pid, entry->GetPid());
        const CPmtSection pmt(seen->Data());
        ASSERT_FALSE(pmt.GetStreams().empty());
        for (const CPmtStream* s : pmt.GetStreams()) {
            streamTypes.insert(s->GetStreamType());
            // Stream type 0x06 is private data and covers several kinds here. With tag 0x6A it is
            // AC-3 and must deliver PES packets like other audio; without it the stream is
            // subtitles or teletext, and the number of its PES packets is not checked.
            const bool subtitlesOrTeletext = s->GetStreamType() == 0x06 && First<CDescriptor>(*s, 0x6A) == nullptr;
            if (!subtitlesOrTeletext) {
                EXPECT_GT(s_collector->pesStarts[s->GetElementaryPid()], 2 * 10)
                    << "PES on PID 0x" << std::hex << s->GetElementaryPid();
            }
        }
    }
    EXPECT_EQ(streamTypes, (std::set<uint8_t>{0x02, 0x03, 0x04, 0x06, 0x1B, 0x81}));

    // Programme 1: audio in two languages and a teletext stream.
    const CPmtSection one(Last(0x02, 0x0101)->Data());
    std::vector<std::string> languages;
    // Only streams with a language descriptor add an entry, so the video and teletext streams drop
    // out and the order is that of the audio streams in the PMT.
    for (const CPmtStream* s : one.GetStreams())
        if (const auto* language = First<CIso639LanguageDescriptor>(*s, 0x0A))
            languages.push_back(language->GetLanguages().at(0)->GetLanguageCode());
    EXPECT_EQ(languages, (std::vector<std::string>{"eng", "fra"}));
    ASSERT_EQ(one.GetStreams().size(), 4u);
    const auto* teletext = First<CTeletextDescriptor>(*one.GetStreams()[3], 0x56);
    ASSERT_NE(teletext, nullptr);
    EXPECT_EQ(teletext->GetEntries().size(), 2u);

    // Programme 2 is scrambled: its ECM PIDs carry ECMs; it has AC-3 and subtitles.
    const CPmtSection two(Last(0x02, 0x0102)->Data());
    const auto ecms = All<CCaDescriptor>(two, 0x09);
    ASSERT_EQ(ecms.size(), 2u);
    for (const CCaDescriptor* ca : ecms) {
        bool carried = false;
        // ECMs use table_id 0x80 and 0x81 in alternation, and the mask accepts both: 0x81 & 0xFE
        // is 0x80.
        for (const SSeen& s : s_collector->sections) carried |= s.pid == ca->GetCaPid() && (s.TableId() & 0xFE) == 0x80;
        EXPECT_TRUE(carried) << ca->GetCaPid();
    }
    EXPECT_EQ(two.GetStreams()[0]->GetStreamType(), 0x1B);
    EXPECT_NE(First<CDvbAc3Descriptor>(*two.GetStreams()[1], 0x6A), nullptr);
    const auto* subtitles = First<CSubtitlingDescriptor>(*two.GetStreams()[3], 0x59);
    ASSERT_NE(subtitles, nullptr);
    EXPECT_EQ(subtitles->GetEntries().size(), 2u);

    // The CAT names two EMM streams; the first one carries EMMs.
    const CCatSection cat(Last(0x01, 0xFFFF)->Data());
    const auto emms = All<CCaDescriptor>(cat, 0x09);
    ASSERT_EQ(emms.size(), 2u);
    EXPECT_EQ(emms[0]->GetCaSystemId(), 0x0B00);
    EXPECT_EQ(emms[0]->GetCaPid(), 0x0600);
    EXPECT_EQ(emms[1]->GetCaPid(), 0x0610);
    EXPECT_FALSE(emms[1]->GetPrivateData().empty());
    size_t emmSections = 0;
    // The comparison adds 1 for each match. Repetitions count, since the aim is to see that the
    // stream keeps carrying EMMs.
    for (const SSeen& s : s_collector->sections) emmSections += s.pid == 0x0600 && s.TableId() == 0x82;
    EXPECT_GT(emmSections, 5u);
}

TEST_F(DemoInputTest, NitListsTheNetworksStreamsWithEveryKindOfDeliveryAndTheServicesOfThisOne) {
    // The extension of a NIT is the network_id. Table 0x40 describes the network that carries the
    // stream, and 0x41 another one.
    const SSeen* actualSeen = Last(0x40, 0x3001);
    const SSeen* otherSeen = Last(0x41, 0x3002);
    ASSERT_NE(actualSeen, nullptr);
    ASSERT_NE(otherSeen, nullptr);
    const CNitSection actual(actualSeen->Data());
    const auto* name = First<CNetworkNameDescriptor>(actual, 0x40);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetNetworkName(), "Kestrival Demo Network");

    // The tags are pooled over both networks: 0x43 is satellite, 0x44 cable and 0x5A terrestrial.
    // No single stream needs all three, but together they must cover each kind.
    std::set<uint8_t> deliveries;
    for (const SSeen* seen : {actualSeen, otherSeen}) {
        const CNitSection nit(seen->Data());
        EXPECT_GE(nit.GetTransportStreams().size(), 2u);
        for (const CNitTransportStream* ts : nit.GetTransportStreams()) {
            EXPECT_NE(First<CServiceListDescriptor>(*ts, 0x41), nullptr) << ts->GetTransportStreamId();
            for (uint8_t tag : {0x43, 0x44, 0x5A})
                if (First<CDescriptor>(*ts, tag) != nullptr) deliveries.insert(tag);
        }
    }
    EXPECT_EQ(deliveries, (std::set<uint8_t>{0x43, 0x44, 0x5A}));

    // The stream's own entry is expected first, and the descriptors below are read from it.
    const CNitTransportStream* own = actual.GetTransportStreams().at(0);
    EXPECT_EQ(own->GetTransportStreamId(), 0x0401);
    EXPECT_EQ(own->GetOriginalNetworkId(), 0x3001);
    const auto* satellite = First<CSatelliteDeliverySystemDescriptor>(*own, 0x43);
    ASSERT_NE(satellite, nullptr);
    // Satellite frequency is in units of 10 kHz and symbol rate in units of 100 symbols per
    // second, so these are 11.75725 GHz and 27.5 Msymbol/s. The orbital position is still BCD when
    // it is returned, in tenths of a degree: 0x0192 becomes 192, which is 19.2 degrees.
    EXPECT_EQ(satellite->GetFrequency(), 1175725u);
    EXPECT_EQ(satellite->GetSymbolRate(), 275000u);
    EXPECT_EQ(BcdToBinary(satellite->GetOrbitalPosition()), 192u);
    // The service list and the channel numbers name the PAT's programmes.
    const CPatSection pat(Last(0x00, 0x0401)->Data());
    std::vector<uint16_t> programmes, listed, numbered;
    for (const CPatEntry* e : pat.GetProgramEntries()) programmes.push_back(e->GetProgramNumber());
    for (const CServiceListEntry& e : First<CServiceListDescriptor>(*own, 0x41)->GetEntries())
        listed.push_back(e.GetServiceId());
    const auto* channels = First<CLogicalChannelDescriptor>(*own, 0x83);
    ASSERT_NE(channels, nullptr);
    for (const CLogicalChannelEntry& e : channels->GetEntries()) numbered.push_back(e.GetServiceId());
    // Comparing vectors checks the order too: both lists must name the same services in the PAT's
    // order, with none missing or repeated.
    EXPECT_EQ(listed, programmes);
    EXPECT_EQ(numbered, programmes);
    EXPECT_EQ(channels->GetEntries()[0].GetLogicalChannelNumber(), 1);

    const CNitSection other(otherSeen->Data());
    const auto* cable = First<CCableDeliverySystemDescriptor>(*other.GetTransportStreams().at(0), 0x44);
    ASSERT_NE(cable, nullptr);
    // Cable frequency counts in units of 100 Hz, unlike satellite, so this is 362 MHz. The symbol
    // rate uses the same unit as satellite and is 6.875 Msymbol/s.
    EXPECT_EQ(cable->GetFrequency(), 3620000u);
    EXPECT_EQ(cable->GetSymbolRate(), 68750u);
}

TEST_F(DemoInputTest, SdtNamesEveryProgrammeAndTheOtherStreamsServicesAndBatGroupsThemInBouquets) {
    const SSeen* actualSeen = Last(0x42, 0x0401);
    ASSERT_NE(actualSeen, nullptr);
    const CSdtSection actual(actualSeen->Data());
    EXPECT_EQ(actual.GetOriginalNetworkId(), 0x3001);
    const CPatSection pat(Last(0x00, 0x0401)->Data());
    // Equal sizes are asserted because the loop below uses one index for both lists.
    ASSERT_EQ(actual.GetServices().size(), pat.GetProgramEntries().size());
    for (size_t n = 0; n < actual.GetServices().size(); ++n) {
        const CSdtService* s = actual.GetServices()[n];
        EXPECT_EQ(s->GetServiceId(), pat.GetProgramEntries()[n]->GetProgramNumber());
        EXPECT_EQ(s->GetRunningStatus(), 4);
        const auto* service = First<CServiceDescriptor>(*s, 0x48);
        ASSERT_NE(service, nullptr);
        EXPECT_EQ(service->GetServiceProviderName(), "Kestrival Media");
        EXPECT_FALSE(service->GetServiceName().empty());
        // Only the scrambled programme, 0x0102, sets free_CA_mode, in line with the ECMs that its
        // PMT names.
        EXPECT_EQ(s->GetFreeCaMode(), s->GetServiceId() == 0x0102 ? 1 : 0);
    }
    EXPECT_EQ(First<CServiceDescriptor>(*actual.GetServices()[1], 0x48)->GetServiceName(), "Demo Two HD");
    // Service type 0x02 is digital radio, so the third programme is the one without television.
    EXPECT_EQ(First<CServiceDescriptor>(*actual.GetServices()[2], 0x48)->GetServiceType(), 0x02);

    // An SDT's extension is the transport_stream_id it describes, so each of the other streams has
    // its own section in table 0x46.
    for (uint16_t tsid : {0x0402, 0x0403}) {
        const SSeen* seen = Last(0x46, tsid);
        ASSERT_NE(seen, nullptr) << tsid;
        const CSdtSection other(seen->Data());
        EXPECT_EQ(other.GetOriginalNetworkId(), 0x3001);
        EXPECT_EQ(other.GetServices().size(), 2u);
    }

    std::map<uint16_t, std::string> bouquets;
    for (const SSeen* seen : Of(0x4A)) {
        const CBatSection bat(seen->Data());
        const auto* name = First<CBouquetNameDescriptor>(bat, 0x47);
        ASSERT_NE(name, nullptr);
        // Keyed by bouquet_id, so the repetitions of a BAT collapse into one entry and the final
        // comparison sees each bouquet once.
        bouquets[bat.GetTableIdExtension()] = name->GetBouquetName();
        EXPECT_GE(bat.GetTransportStreams().size(), 2u);
        for (const CBatTransportStream* ts : bat.GetTransportStreams())
            EXPECT_NE(First<CServiceListDescriptor>(*ts, 0x41), nullptr);
    }
    EXPECT_EQ(bouquets, (std::map<uint16_t, std::string>{{0x1001, "Kestrival Family"}, {0x1002, "Kestrival Premium"}}));
}

TEST_F(DemoInputTest, EitPresentFollowingMovesOnOnceAtEightAndTheScheduleFillsItsSegments) {
    // Present/following of service 0x0101: one version until 20:00, the next one after.
    std::map<uint8_t, std::set<std::string>> presentByVersion;
    // In present/following tables section 0 holds the present event and section 1 the following
    // one. For service 0x0101 the present event's name is gathered under its version, so a name
    // that changed without a new version would show as two names in one set.
    for (const SSeen* seen : Of(0x4E)) {
        const CEitSection eit(seen->Data());
        if (eit.GetTableIdExtension() != 0x0101 || eit.GetSectionNumber() != 0) {
            if (eit.GetSectionNumber() == 0) {
                // Comparing every section with the last one proves that the other services keep a
                // single version for the whole stream.
                EXPECT_EQ(eit.GetVersionNumber(), Last(0x4E, eit.GetTableIdExtension())->Version());
            }
            continue;
        }
        ASSERT_EQ(eit.GetEvents().size(), 1u);
        EXPECT_EQ(eit.GetEvents()[0]->GetRunningStatus(), 4);
        presentByVersion[eit.GetVersionNumber()].insert(
            First<CShortEventDescriptor>(*eit.GetEvents()[0], 0x4D)->GetEventName());
    }
    EXPECT_EQ(presentByVersion, (std::map<uint8_t, std::set<std::string>>{{1, {"Evening News"}},
                                                                            {2, {"The Lighthouse Keeper"}}}));
    for (uint16_t service : {0x0201, 0x0202}) EXPECT_NE(Last(0x4F, service, 1), nullptr) << service;

    // The schedule: each event in the three hours that its section number stands for,
    // four days to a table, with its descriptors.
    const CMjdUtcTime day(CTdtSection(Of(0x70).front()->Data()).GetUtcTimeMjd(), 0);
    std::set<uint8_t> tables, tags;
    // The range takes in both schedule groups, 0x50 to 0x5F for this stream and 0x60 to 0x6F for
    // others. The set compared after the loop shows that only three of these tables are in use.
    for (uint8_t tableId = 0x50; tableId <= 0x6F; ++tableId)
        for (const SSeen* seen : Of(tableId)) {
            const CEitSection eit(seen->Data());
            tables.insert(tableId);
            // A segment owns eight section numbers but holds one section here, so its last section
            // is the section itself.
            EXPECT_EQ(eit.GetSegmentLastSectionNumber(), eit.GetSectionNumber());
            EXPECT_LE(eit.GetSectionNumber(), eit.GetLastSectionNumber());
            ASSERT_FALSE(eit.GetEvents().empty());
            for (const CEitEvent* e : eit.GetEvents()) {
                const CMjdUtcTime start(e->GetStartTimeMjd(), e->GetStartTimeBcd());
                // An event at 20:15 on the first day has hours = 20: table 20 / 96 = 0, and 20 / 3
                // = 6, times 8, is section 48. One at 01:00 on the fifth day has hours = 97, which
                // gives table 1 and section 0. The divisions drop the remainder, so an event
                // belongs to the segment in which it starts.
                const int hours = (start.GetMjd() - day.GetMjd()) * 24 + start.GetHours();
                EXPECT_EQ(hours / 96, (tableId & 0x0F)) << e->GetEventId();
                EXPECT_EQ(hours % 96 / 3 * 8, eit.GetSectionNumber()) << e->GetEventId();
                EXPECT_NE(First<CShortEventDescriptor>(*e, 0x4D), nullptr);
                EXPECT_NE(First<CContentDescriptor>(*e, 0x54), nullptr);
                EXPECT_NE(First<CComponentDescriptor>(*e, 0x50), nullptr);
                for (const CDescriptor* d : e->GetDescriptors()) tags.insert(d->GetTag());
            }
        }
    EXPECT_EQ(tables, (std::set<uint8_t>{0x50, 0x51, 0x60}));
    EXPECT_TRUE(tags.count(0x4E) && tags.count(0x55)) << "extended events and parental ratings";

    // The film at eight: an extended text in two descriptors, with its credits, and a German title.
    const CEitSection evening(Last(0x50, 0x0101, 48)->Data());
    const CEitEvent* film = nullptr;
    for (const CEitEvent* e : evening.GetEvents())
        if (e->GetEventId() == 0x0103) film = e;
    ASSERT_NE(film, nullptr);
    const auto extended = All<CExtendedEventDescriptor>(*film, 0x4E);
    ASSERT_EQ(extended.size(), 2u);
    EXPECT_EQ(extended[0]->GetLastDescriptorNumber(), 1);
    ASSERT_EQ(extended[0]->GetItems().size(), 2u);
    EXPECT_EQ(extended[0]->GetItems()[0]->GetItemDescription(), "Director");
    // The two texts are joined before the search, so the phrase is found whichever descriptor
    // holds it and even where the split runs through it.
    EXPECT_NE((extended[0]->GetEventText() + extended[1]->GetEventText()).find("lamp room"), std::string::npos);
    const auto names = All<CShortEventDescriptor>(*film, 0x4D);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(std::string(names[1]->GetLanguageCode()), "deu");
    // The title is compared as UTF-8, in which the umlaut is the two bytes C3 A4.
    EXPECT_EQ(names[1]->GetEventName(), "Der Leuchtturmw\xC3\xA4rter");
    const auto* rating = First<CParentalRatingDescriptor>(*film, 0x55);
    ASSERT_NE(rating, nullptr);
    // The DVB rating field holds the minimum age less 3, so age 12 is stored as 9.
    EXPECT_EQ(rating->GetEntries().at(0).GetRating(), 12 - 3);
}

TEST_F(DemoInputTest, TdtTotAndSttTellTheSameTimeOnTheTwentySecondOfDecember) {
    const std::vector<const SSeen*> tdts = Of(0x70);
    ASSERT_GE(tdts.size(), 10u);
    const CTdtSection first(tdts.front()->Data());
    const CTdtSection last(tdts.back()->Data());
    const CMjdUtcTime start(first.GetUtcTimeMjd(), first.GetUtcTimeBcd());
    EXPECT_EQ(start.GetYear(), 2026);
    EXPECT_EQ(start.GetMonth(), 12);
    EXPECT_EQ(start.GetDay(), 22);
    EXPECT_EQ(start.GetHours(), 19);
    const CMjdUtcTime end(last.GetUtcTimeMjd(), last.GetUtcTimeBcd());
    // The stream starts after 19:00 and ends after 20:00, so it crosses the hour at which the
    // present event changes.
    EXPECT_EQ(end.GetHours(), 20);
    // MJD 40587 is 1 January 1970, so this is the time in Unix seconds. Midnight on 22 December
    // 2026 is MJD 61396: 20809 days, or 1797897600 seconds.
    const int64_t endUtc = (int64_t{end.GetMjd()} - 40587) * 86400 + end.GetTotalSeconds();

    const CTotSection tot(Of(0x73).back()->Data());
    EXPECT_EQ(tot.GetUtcTimeBcd(), last.GetUtcTimeBcd());
    const auto* offsets = First<CLocalTimeOffsetDescriptor>(tot, 0x58);
    ASSERT_NE(offsets, nullptr);
    ASSERT_EQ(offsets->GetEntries().size(), 3u);
    EXPECT_EQ(std::string(offsets->GetEntries()[0].GetCountryCode()), "DEU");
    // The offset is BCD hours and minutes, so 0x0100 is one hour.
    EXPECT_EQ(offsets->GetEntries()[0].GetLocalTimeOffset(), 0x0100);

    const CSttSection stt(Of(0xCD).back()->Data());
    EXPECT_EQ(stt.GetGpsUtcOffset(), 18);
    // The STT counts seconds of GPS time, which runs ahead of UTC by the leap seconds. Taking off
    // the 18 and adding the GPS epoch turns it into the Unix time computed from the TDT. The
    // 64-bit conversion keeps the arithmetic clear of 32-bit wrapping.
    EXPECT_EQ(int64_t{stt.GetSystemTime()} - stt.GetGpsUtcOffset() + kGpsEpoch, endUtc);
}

// For each entry of the newest MGT, finds the sections it refers to and compares version and total
// size with what the entry announces.
TEST_F(DemoInputTest, MgtNamesEveryPsipTableWithItsPidVersionAndSize) {
    const CMgtSection mgt(Of(0xC7).back()->Data());
    std::set<uint16_t> types;
    for (const CMgtTableEntry* entry : mgt.GetTables()) {
        types.insert(entry->GetTableType());
        const uint16_t type = entry->GetTableType();
        // Turns a table type into the table_id to look for: 0x0000 is the TVCT, 0x0004 and 0x02xx
        // are text tables, 0x01xx are EITs, and what remains here is the RRT. Type 0x0201 has the
        // high byte 2 and gives 0xCC; 0x0305 falls through to 0xCA.
        const uint8_t tableId = type == 0x0000 ? 0xC8 : type == 0x0004 || (type >> 8) == 0x02 ? 0xCC
                                : (type >> 8) == 0x01                                            ? 0xCB
                                                                                                 : 0xCA;
        // One copy of the table: the newest section of each key on the PID.
        std::map<uint32_t, size_t> copy;
        for (const SSeen& s : s_collector->sections) {
            // The PID is needed as well as the table_id, because the EITs of different time slots
            // share 0xCB and are told apart by PID.
            if (s.pid != entry->GetTableTypePid() || s.TableId() != tableId) continue;
            EXPECT_EQ(s.Version(), entry->GetTableTypeVersionNumber());
            // Text sections are told apart by the ETM they carry, other tables by extension and
            // section number: extension 0x0401 with section 2 gives 0x040102. A repetition has the
            // same key and overwrites its entry, so the sum below counts each section once.
            const uint32_t key = tableId == 0xCC ? CEttSection(s.Data()).GetEtmId()
                                                 : (uint32_t{s.Extension()} << 8) | s.bytes[6];
            copy[key] = s.bytes.size();
        }
        size_t bytes = 0;
        for (auto [key, size] : copy) bytes += size;
        EXPECT_EQ(entry->GetNumberBytes(), bytes) << "table type 0x" << std::hex << type;
    }
    EXPECT_EQ(types, (std::set<uint16_t>{0x0000, 0x0004, 0x0100, 0x0101, 0x0200, 0x0201, 0x0305}));

    // The extension of an RRT has the rating region in its low byte and reserved ones above it, so
    // 0xFF05 is region 5.
    const CRrtSection rrt(Last(0xCA, 0xFF05)->Data());
    EXPECT_EQ(rrt.GetRatingRegion(), 5);
    EXPECT_EQ(TextOf(rrt.GetRatingRegionNameText()), "Kestrival Demo Ratings");
    ASSERT_EQ(rrt.GetDimensions().size(), 2u);
    EXPECT_EQ(rrt.GetDimensions()[0]->GetGraduatedScale(), 1);
    EXPECT_EQ(rrt.GetDimensions()[0]->GetValues().size(), 6u);
    EXPECT_EQ(TextOf(rrt.GetDimensions()[0]->GetValues()[3]->GetAbbrevRatingValueText()), "12");
}

TEST_F(DemoInputTest, TvctChannelsAreThePatsProgrammesWithTheirPmtStreams) {
    const CTvctSection tvct(Last(0xC8, 0x0401)->Data());
    // Three channels against the PAT's four programmes: not every programme has an ATSC channel,
    // but each channel must lead to a PMT.
    ASSERT_EQ(tvct.GetChannels().size(), 3u);
    std::vector<std::string> numbers;
    for (const CTvctChannel* c : tvct.GetChannels()) {
        numbers.push_back(std::to_string(c->GetMajorChannelNumber()) + "." +
                          std::to_string(c->GetMinorChannelNumber()));
        EXPECT_EQ(c->GetChannelTsid(), 0x0401);
        const auto* name = First<CExtendedChannelNameDescriptor>(*c, 0xA0);
        ASSERT_NE(name, nullptr);
        EXPECT_NE(TextOf(name->GetLongChannelNameText()).find("Kestrival Demo"), std::string::npos);

        const SSeen* pmtSeen = Last(0x02, c->GetProgramNumber());
        ASSERT_NE(pmtSeen, nullptr) << c->GetProgramNumber();
        const CPmtSection pmt(pmtSeen->Data());
        const auto* location = First<CServiceLocationDescriptor>(*c, 0xA1);
        ASSERT_NE(location, nullptr);
        // The service location descriptor repeats the PMT's PCR PID and stream list. The streams
        // are compared by index, so their order must agree too, which is why the sizes are
        // asserted first.
        EXPECT_EQ(location->GetPcrPid(), pmt.GetPcrPid());
        ASSERT_EQ(location->GetElements().size(), pmt.GetStreams().size());
        for (size_t n = 0; n < pmt.GetStreams().size(); ++n) {
            EXPECT_EQ(location->GetElements()[n]->GetStreamType(), pmt.GetStreams()[n]->GetStreamType());
            EXPECT_EQ(location->GetElements()[n]->GetElementaryPid(), pmt.GetStreams()[n]->GetElementaryPid());
        }

        // Its channel text.
        bool text = false;
        for (const SSeen* ett : Of(0xCC))
            text |= CEttSection(ett->Data()).GetEtmId() == uint32_t{c->GetSourceId()} << 16;
        EXPECT_TRUE(text) << c->GetSourceId();
    }
    EXPECT_EQ(numbers, (std::vector<std::string>{"7.1", "7.2", "7.3"}));
    EXPECT_EQ(tvct.GetChannels()[0]->GetShortName(), "KDMO");
    EXPECT_EQ(tvct.GetChannels()[2]->GetServiceType(), 0x03);
}

TEST_F(DemoInputTest, AtscEventsHaveTitlesTextsCaptionsAdvisoriesAndAudioInTheirSlot) {
    const CSttSection stt(Of(0xCD).back()->Data());
    // Rounds the newest STT time, as Unix time, down to a multiple of three hours. Unix days begin
    // at 00:00 UTC, so the slots start at 0, 3, 6 and so on: a time of 20:10 gives 18:00.
    const uint32_t slot = (stt.GetSystemTime() - stt.GetGpsUtcOffset() + kGpsEpoch) / 10800 * 10800;
    std::set<uint32_t> etmIds;
    for (const SSeen* ett : Of(0xCC)) etmIds.insert(CEttSection(ett->Data()).GetEtmId());

    size_t events = 0;
    std::set<std::string> summaries;
    bool captions = false, advisory = false;
    // These two PIDs carry the EITs of the current slot and the next. The distance from 0x1D00
    // serves as the slot number, so events on 0x1D01 must start 10800 seconds later than the
    // current slot at the earliest.
    for (uint16_t pid : {0x1D00, 0x1D01})
        for (const SSeen& seen : s_collector->sections) {
            if (seen.pid != pid || seen.TableId() != 0xCB) continue;
            const CAtscEitSection eit(seen.Data());
            for (const CAtscEitEvent* e : eit.GetEvents()) {
                ++events;
                const uint32_t start = e->GetStartTime() - stt.GetGpsUtcOffset() + kGpsEpoch;
                const uint32_t from = slot + (pid - 0x1D00) * 10800;
                EXPECT_GE(start, from);
                EXPECT_LT(start, from + 10800);
                EXPECT_FALSE(TextOf(e->GetTitleText()).empty());
                EXPECT_EQ(e->GetEtmLocation(), 1);
                const uint32_t etmId =
                    (uint32_t{eit.GetTableIdExtension()} << 16) | (uint32_t{e->GetEventId()} << 2) | 2;
                EXPECT_TRUE(etmIds.count(etmId)) << std::hex << etmId;
                if (const auto* ac3 = First<CAc3AudioDescriptor>(*e, 0x81)) summaries.insert(ac3->GetSummary());
                if (const auto* cc = First<CCaptionServiceDescriptor>(*e, 0x86)) {
                    captions = true;
                    ASSERT_EQ(cc->GetServices().size(), 2u);
                    EXPECT_EQ(cc->GetServices()[1]->GetCaptionServiceNumber(), 2);
                }
                if (const auto* ca = First<CContentAdvisoryDescriptor>(*e, 0x87)) {
                    advisory = true;
                    ASSERT_EQ(ca->GetRatingRegions().size(), 1u);
                    EXPECT_EQ(ca->GetRatingRegions()[0]->GetRatingRegion(), 5);
                    EXPECT_FALSE(TextOf(ca->GetRatingRegions()[0]->GetRatingDescriptionText()).empty());
                }
            }
        }
    // These three keep the test from passing when no event, caption or advisory was met, since the
    // checks on them sit inside the loops.
    EXPECT_GE(events, 10u);
    EXPECT_TRUE(captions);
    EXPECT_TRUE(advisory);
    // A set with one member: every AC-3 descriptor met must give this same summary.
    EXPECT_EQ(summaries, (std::set<std::string>{"48kHz, Exact 384kbps, Complete Main, 3/2"}));
}

// Runs the summary command on the stream as a file, so reading, demultiplexing, storing and
// printing are tested together against the content that the other tests check in parts.
TEST_F(DemoInputTest, TheAnalyserStoresEveryTableFamilyOfTheStream) {
    const std::filesystem::path path = TestTempDir() / "demo.ts";
    // The stream object is a temporary that is destroyed at the end of this statement, so the file
    // is flushed and closed before RunSummary opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(s_stream->data()), static_cast<std::streamsize>(s_stream->size()));
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    ASSERT_EQ(RunSummary(path.string(), {}, out, err), 0);
    std::string text;
    // The output was written through the same handle, so the position must return to the start
    // before it can be read.
    std::rewind(out);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
    std::fclose(out);
    std::fclose(err);
    // The counts are of stored sections, not of arrivals: the PAT repeats throughout the stream
    // but counts as 1. The newline in each text fixes the end of the line, so a longer list of PMT
    // PIDs would not match.
    for (const char* line :
         {"PAT: 1 section(s)\n", "PMT: 4 section(s)\n", "CAT: 1 section(s)\n", "NIT: 2 section(s)\n",
          "BAT: 2 section(s)\n", "SDT actual: 1 section(s)\n", "SDT other: 2 section(s)\n",
          "EIT p/f actual: 8 section(s)\n", "EIT p/f other: 4 section(s)\n", "EIT schedule actual: 12 section(s)\n",
          "EIT schedule other: 4 section(s)\n", "TDT: 1 section(s)\n", "TOT: 1 section(s)\n", "EMM: 1 section(s)\n",
          "MGT: 1 section(s)\n", "TVCT: 1 section(s)\n", "RRT: 1 section(s)\n", "ATSC EIT: 6 section(s)\n",
          "ETT: 16 section(s)\n", "STT: 1 section(s)\n",
          "PMT PIDs mapped by the filter: 0x0100 0x0200 0x0300 0x0400\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

}  // namespace

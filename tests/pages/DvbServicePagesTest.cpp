// The SDT, NIT and BAT pages on a section filter in the property frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "dvb/BatSection.h"
#include "pages/BatPage.h"
#include "pages/NitPage.h"
#include "pages/SdtPage.h"
#include "platform/runtime/TsDemuxCore.h"
#include "sections/SectionBuilder.h"
#include "sections/SectionFile.h"
#include "tests/pages/PageTestSupport.h"
#include "tests/support/TestData.h"

namespace {

using page_test::CPageHarness;
using Rows = std::vector<std::vector<std::string>>;
using Bytes = std::vector<uint8_t>;

// A descriptor without its length byte, which the section builder adds from the payload size.
struct SDescriptorBytes {
    uint8_t tag;
    Bytes payload;
};
using Descriptors = std::vector<SDescriptorBytes>;

void AddDescriptors(CSectionBuilder& section, const Descriptors& descriptors) {
    // The given order is kept. The tests depend on it, because for several fields it matters which
    // of two descriptors comes last.
    for (const auto& descriptor : descriptors) section.Descriptor(descriptor.tag, descriptor.payload);
}

// The single programme, number 1 on PID 0x100, belongs with the section that Pmt() builds.
Bytes Pat(uint16_t tsid) { return CSectionBuilder::Long(0x00, tsid).U16(1).Pid(0x100).Build(); }
// The table's identifier 1 is the programme number from Pat(). After the PCR PID, 0xF000 holds
// four reserved bits and a zero length, so there are no descriptors, and no streams follow.
Bytes Pmt() { return CSectionBuilder::Long(0x02, 1).Pid(0x101).U16(0xF000).Build(); }

// The PAT of transport stream 0x0401 and its one PMT, which the SDT actual needs.
void FeedPsi(CPageHarness& h, uint16_t tsid = 0x0401) {
    // The PAT goes first because it announces the programme whose PMT follows. A failed ASSERT
    // ends only this helper; the test that called it goes on.
    ASSERT_EQ(h.Feed(Pat(tsid)), S_OK);
    ASSERT_EQ(h.Feed(Pmt()), S_OK);
}

// ---------------------------------------------------------------------------------------
// SDT page

SDescriptorBytes ServiceDescriptor(uint8_t type, const std::string& provider, const std::string& name) {
    // The service type is followed by two strings, provider and name, each behind a one-byte
    // length. Type 0x01 with "P" and "N" gives 01 01 50 01 4E.
    Bytes payload{type, static_cast<uint8_t>(provider.size())};
    payload.insert(payload.end(), provider.begin(), provider.end());
    payload.push_back(static_cast<uint8_t>(name.size()));
    payload.insert(payload.end(), name.begin(), name.end());
    return {0x48, payload};
}

// One entry of the SDT service loop. The running status uses 3 bits and the CA mode 1 bit, so
// larger values would spill into the neighbouring bits.
struct SService {
    uint16_t id;
    uint8_t running;
    uint8_t ca;
    Descriptors descriptors;
};

// The section numbers matter for the actual table: a section 0 built with a last number of 1
// leaves the table incomplete until section 1 has been fed.
Bytes Sdt(uint8_t tableId, uint16_t tsid, uint16_t onid, const std::vector<SService>& services, uint8_t version = 0,
          uint8_t sectionNumber = 0, uint8_t lastSectionNumber = 0) {
    CSectionBuilder sdt = CSectionBuilder::Long(tableId, tsid, version, sectionNumber, lastSectionNumber);
    // The network id is followed by one reserved byte. In the loop below each service id likewise
    // has a byte behind it, with the EIT flags, that these tests do not examine.
    sdt.U16(onid).U8(0xFF);
    for (const auto& service : services) {
        sdt.U16(service.id).U8(0xFF);
        // Status and CA mode fill the four bits above the 12-bit descriptor length: status 2 with
        // CA mode 1 gives 2 << 1 | 1 = 5.
        sdt.BeginLength(12, static_cast<uint16_t>(service.running << 1 | service.ca));
        AddDescriptors(sdt, service.descriptors);
        sdt.EndLength();
    }
    return sdt.Build();
}

// Control ids are unique only within one page. The numbers 1015, 1016 and 1017 appear again
// further down for fields of the NIT and BAT pages, so a constant must be used only with its own
// page.
enum : int { kSdtTsid = 1003, kSdtVersion = 1013, kSdtStreamTsid = 1016, kSdtOnid = 1017 };
enum : int { kActualList = 1014, kOtherList = 1015 };

TEST(SdtPage, EmptyStoreShowsInitialHeaderAndEmptyLists) {
    CPageHarness h;
    h.Show(CLSID_SdtPropertyPage, &CSdtPage::CreateInstance);
    EXPECT_EQ(h.Text(kSdtTsid), "0  [0x0000]");
    // 255 cannot come from a section, whose version has 5 bits; it shows that no table was read.
    EXPECT_EQ(h.Text(kSdtVersion), "255");
    EXPECT_EQ(h.Text(kSdtStreamTsid), "0  [0x0000]");
    EXPECT_EQ(h.Text(kSdtOnid), "0  [0x0000]");
    EXPECT_EQ(h.Columns(kActualList),
              (std::vector<std::string>{"Service ID", "Type", "Provider", "Name", "Running", "CA"}));
    EXPECT_EQ(h.Columns(kOtherList),
              (std::vector<std::string>{"TSID", "ONID", "Service ID", "Type", "Provider", "Name", "Running", "CA"}));
    EXPECT_TRUE(h.Rows(kActualList).empty());
    EXPECT_TRUE(h.Rows(kOtherList).empty());
}

TEST(SdtPage, ActualAndOtherServicesWithTheirServiceDescriptors) {
    // Service 0x0102 has two service descriptors with a foreign tag between them, and the later
    // one has to win. Service 0x0103 has only tag 0x49, which gives no type, provider or name, so
    // those cells stay empty.
    CPageHarness h;
    FeedPsi(h);
    // Two sections of the actual table; the last one decides the header.
    ASSERT_EQ(h.Feed(Sdt(0x42, 0x0401, 0x0001,
                         {{0x0101, 4, 0, {ServiceDescriptor(0x01, "P", "N")}},
                          {0x0102, 2, 1,
                           {ServiceDescriptor(0x01, "Old", "First"), {0x5F, {0, 0, 0, 2}},
                            ServiceDescriptor(0x19, "Prov B", "Second")}}},
                         7, 0, 1)),
              S_OK);
    // This section names network 2 where section 0 named network 1, so the header shows which of
    // the two was read last.
    ASSERT_EQ(h.Feed(Sdt(0x42, 0x0401, 0x0002, {{0x0103, 1, 1, {{0x49, {0x41, 0x42, 0x43, 0xFF}}}}}, 7, 1, 1)),
              S_OK);
    // The other table goes to the second list. Its rows carry their own TSID and ONID, because the
    // sections may describe different streams.
    ASSERT_EQ(h.Feed(Sdt(0x46, 0x0402, 0x0001,
                         {{0x0201, 4, 0, {ServiceDescriptor(0x02, "Radio Co", "Radio")}}, {0x0202, 0, 0, {}}})),
              S_OK);
    h.Show(CLSID_SdtPropertyPage, &CSdtPage::CreateInstance);

    // The first field is the PAT's stream id and kSdtStreamTsid the one from the SDT; both are
    // 0x0401 here.
    EXPECT_EQ(h.Text(kSdtTsid), "1025  [0x0401]");
    EXPECT_EQ(h.Text(kSdtVersion), "7");
    EXPECT_EQ(h.Text(kSdtStreamTsid), "1025  [0x0401]");
    EXPECT_EQ(h.Text(kSdtOnid), "2  [0x0002]");
    EXPECT_EQ(h.Rows(kActualList), (Rows{
                                       {"257  [0x0101]", "0x01", "P", "N", "4", "0"},
                                       {"258  [0x0102]", "0x19", "Prov B", "Second", "2", "1"},
                                       {"259  [0x0103]", "", "", "", "1", "1"},
                                   }));
    // The second service has no descriptors at all and must still get a row.
    EXPECT_EQ(h.Rows(kOtherList), (Rows{
                                      {"0x0402", "0x0001", "513  [0x0201]", "0x02", "Radio Co", "Radio", "4", "0"},
                                      {"0x0402", "0x0001", "514  [0x0202]", "", "", "", "0", "0"},
                                  }));
}

TEST(SdtPage, IncompleteActualTableLeavesItsListEmptyUntilTheUserComesBack) {
    CPageHarness h;
    FeedPsi(h);
    // Section 0 announces a section 1 that has not come yet, so the actual table is not complete.
    ASSERT_EQ(h.Feed(Sdt(0x42, 0x0401, 0x0001, {{0x0101, 4, 0, {}}}, 3, 0, 1)), S_OK);
    ASSERT_EQ(h.Feed(Sdt(0x46, 0x0402, 0x0001, {{0x0201, 4, 0, {}}})), S_OK);
    h.Show(CLSID_SdtPropertyPage, &CSdtPage::CreateInstance);
    EXPECT_TRUE(h.Rows(kActualList).empty());
    EXPECT_EQ(h.Text(kSdtVersion), "255");
    EXPECT_EQ(h.Text(kSdtOnid), "0  [0x0000]");
    // This id is taken from the PAT and does not wait for the SDT. The list of other services is
    // filled independently too.
    EXPECT_EQ(h.Text(kSdtTsid), "1025  [0x0401]");
    EXPECT_EQ(h.Rows(kOtherList).size(), 1u);

    // Arrivals while the page is shown change nothing; switching away and back shows them.
    ASSERT_EQ(h.Feed(Sdt(0x42, 0x0401, 0x0001, {{0x0102, 4, 0, {}}}, 3, 1, 1)), S_OK);
    EXPECT_TRUE(h.Rows(kActualList).empty());
    // Showing the active page a second time has the effect of leaving it and coming back: the page
    // reads the store again.
    ASSERT_EQ(h.Frame().ShowPage(static_cast<size_t>(h.Frame().ActivePage())), S_OK);
    EXPECT_EQ(h.Rows(kActualList).size(), 2u);
    EXPECT_EQ(h.Text(kSdtVersion), "3");
    EXPECT_EQ(h.Text(kSdtOnid), "1  [0x0001]");
}

// ---------------------------------------------------------------------------------------
// NIT and BAT pages

struct SStream {
    uint16_t onid;
    uint16_t tsid;
    Descriptors descriptors;
};

// A NIT (0x40, 0x41) or BAT (0x4A) section: its own descriptors, then the transport streams.
Bytes TransportStreamSection(uint8_t tableId, uint16_t id, uint8_t version, const Descriptors& own,
                             const std::vector<SStream>& streams, uint8_t sectionNumber = 0,
                             uint8_t lastSectionNumber = 0) {
    // The id is the network id for a NIT and the bouquet id for a BAT; apart from that, both have
    // the same layout.
    CSectionBuilder section = CSectionBuilder::Long(tableId, id, version, sectionNumber, lastSectionNumber);
    section.BeginLength();
    AddDescriptors(section, own);
    // The two loops stand side by side, not one inside the other: the first length has to be
    // closed before the second is opened. An empty descriptor list still leaves a zero length in
    // place.
    section.EndLength().BeginLength();
    for (const auto& stream : streams) {
        // Here the order changes from that of SStream: stream id first, then network id. Each
        // stream opens a third length, inside the second one, for its descriptors.
        section.U16(stream.tsid).U16(stream.onid).BeginLength();
        AddDescriptors(section, stream.descriptors);
        section.EndLength();
    }
    section.EndLength();
    return section.Build();
}

// The payload is the bare text, with no length or terminator inside it; the descriptor's own
// length marks its end. Tag 0x40 makes it a network name, 0x47 a bouquet name.
SDescriptorBytes Name(uint8_t tag, const std::string& text) { return {tag, Bytes(text.begin(), text.end())}; }

// Each service takes three bytes, the 16-bit id with the high byte first and then the type:
// {0x0101, 0x01} becomes 01 01 01.
SDescriptorBytes ServiceList(const std::vector<std::pair<uint16_t, uint8_t>>& services) {
    Bytes payload;
    for (const auto& [id, type] : services) {
        payload.push_back(static_cast<uint8_t>(id >> 8));
        payload.push_back(static_cast<uint8_t>(id));
        payload.push_back(type);
    }
    return {0x41, payload};
}

Bytes Be32(uint32_t value) {
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}

// Frequency and symbol rate as BCD digits (0x01175725, 0x0275000), position BCD.
SDescriptorBytes Satellite(uint32_t frequencyBcd, uint16_t positionBcd, uint8_t westEast, uint8_t polarization,
                           uint8_t modulation, uint32_t symbolRateBcd, uint8_t fecInner) {
    // The digits count units of 10 kHz: 0x01175725 reads as 1175725 and is shown as 11757250 kHz.
    Bytes payload = Be32(frequencyBcd);
    payload.push_back(static_cast<uint8_t>(positionBcd >> 8));
    payload.push_back(static_cast<uint8_t>(positionBcd));
    // One bit for the direction, two for the polarisation and five for the modulation. For kAstra
    // this is 0x80 | 0x20 | 0x01 = 0xA1.
    payload.push_back(static_cast<uint8_t>(westEast << 7 | polarization << 5 | modulation));
    // The symbol rate has seven BCD digits, 28 bits, and the inner FEC takes the four bits left:
    // 0x0275000 with FEC 3 becomes 0x02750003.
    const Bytes rate = Be32(symbolRateBcd << 4 | fecInner);
    payload.insert(payload.end(), rate.begin(), rate.end());
    return {0x43, payload};
}

SDescriptorBytes Cable(uint32_t frequencyBcd, uint8_t fecOuter, uint8_t modulation, uint32_t symbolRateBcd,
                       uint8_t fecInner) {
    // The BCD digits have the same width as for a satellite but a different unit: 0x03120000 is
    // 312.0000 MHz.
    Bytes payload = Be32(frequencyBcd);
    payload.push_back(0xFF);
    // The outer FEC sits in the low half of this byte; the byte before it and the high half are
    // reserved and set to ones. The page has no field for it, so its value must not change any
    // expected text.
    payload.push_back(static_cast<uint8_t>(0xF0 | fecOuter));
    payload.push_back(modulation);
    const Bytes rate = Be32(symbolRateBcd << 4 | fecInner);
    payload.insert(payload.end(), rate.begin(), rate.end());
    return {0x44, payload};
}

SDescriptorBytes Terrestrial(uint32_t centreFrequency, uint8_t bandwidth, uint8_t constellation) {
    // This frequency is a plain binary number in units of 10 Hz, not BCD: 47400000 stands for
    // 474000000 Hz.
    Bytes payload = Be32(centreFrequency);
    // The bandwidth takes the top three bits and the constellation the top two of the next byte:
    // bandwidth 5 gives 0xA0 | 0x1F = 0xBF, constellation 1 gives 0x40.
    payload.push_back(static_cast<uint8_t>(bandwidth << 5 | 0x1F));
    payload.push_back(static_cast<uint8_t>(constellation << 6));
    // Fills the payload up to the eleven bytes that this descriptor has. The page shows none of
    // these values.
    payload.insert(payload.end(), {0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    return {0x5A, payload};
}

// The ids for the PAT's stream id, the name and the service list are used on the BAT page as well.
enum : int { kTsid = 1003, kNetworkId = 1004, kName = 1005, kNitVersion = 1015, kNitStreams = 1016 };
enum : int { kBouquetId = 1033, kBatVersion = 1034, kBatStreams = 1035, kServices = 1017 };
// The order follows the texts in kAstraFields, and every expected vector below depends on it. The
// number 1025 is left out; it is not one of the nine fields.
constexpr int kDeliveryFields[] = {1018, 1019, 1020, 1021, 1022, 1023, 1024, 1026, 1027};

// The nine delivery fields, in the order of kDeliveryFields.
std::vector<std::string> Delivery(const CPageHarness& h) {
    // Reads all nine fields at once, so that a test also notices a text left over in a field that
    // its descriptor does not touch.
    std::vector<std::string> texts;
    for (int id : kDeliveryFields) texts.push_back(h.Text(id));
    return texts;
}
// This is what a field shows after a reset, and also what stays in a field that the selected
// stream's descriptors do not set.
const std::vector<std::string> kNoDelivery(9, "----");

// 11757250 kHz, 19.2 east, vertical, QPSK, 27500000 symbol/s, FEC 3/4.
const SDescriptorBytes kAstra = Satellite(0x01175725, 0x0192, 1, 1, 1, 0x0275000, 3);
// Two of the fields serve different systems: the third shows a polarisation here but a bandwidth
// for terrestrial streams. The position is shown in tenths of a degree, so 0x0192 becomes "192
// /10".
const std::vector<std::string> kAstraFields = {
    "Satellite", "11757250 kHz", "Linear - Vertical", "QPSK", "27500000 symbol/s",
    "192 /10",   "Eastern",      "3/4 conv. code rate", "----"};

TEST(NitPage, EmptyStoreShowsInitialHeaderAndResetDetails) {
    CPageHarness h;
    h.Show(CLSID_NitPropertyPage, &CNitPage::CreateInstance);
    EXPECT_EQ(h.Text(kTsid), "0  [0x0000]");
    EXPECT_EQ(h.Text(kNetworkId), "0  [0x0000]");
    EXPECT_EQ(h.Text(kNitVersion), "255");
    EXPECT_EQ(h.Text(kName), "");
    EXPECT_EQ(h.Columns(kNitStreams), (std::vector<std::string>{"ONID", "TSID", "System"}));
    EXPECT_EQ(h.Columns(kServices), (std::vector<std::string>{"Service ID", "Type"}));
    EXPECT_TRUE(h.Rows(kNitStreams).empty());
    EXPECT_TRUE(h.Rows(kServices).empty());
    // Nothing is selected when the page opens, so the fields stay in the reset state.
    EXPECT_EQ(Delivery(h), kNoDelivery);
}

TEST(NitPage, HeaderRowsOfBothNetworkTablesAndTheirDeliverySystems) {
    CPageHarness h;
    ASSERT_EQ(h.Feed(Pat(0x0401)), S_OK);
    // The streams cover each delivery system and one stream with none. Stream 0x0404 has a
    // terrestrial descriptor followed by a satellite one, to show which of them names the system.
    ASSERT_EQ(h.Feed(TransportStreamSection(0x40, 0x3001, 5, {{0x5F, {0, 0, 0, 2}}, Name(0x40, "Net A")},
                                            {{0x0001, 0x0401, {ServiceList({{0x0101, 0x01}}), kAstra}},
                                             {0x0001, 0x0402, {Cable(0x03120000, 2, 3, 0x0068750, 5)}},
                                             {0x0002, 0x0403, {{0x5F, {0, 0, 0, 2}}}},
                                             {0x0002, 0x0404, {Terrestrial(47400000, 0, 2), kAstra}}})),
              S_OK);
    // The other network, stored in the same list: it decides the identifier and version.
    // Its name descriptor is not the first descriptor of the loop.
    ASSERT_EQ(h.Feed(TransportStreamSection(0x41, 0x3002, 9, {{0x5F, {0, 0, 0, 2}}, Name(0x40, "Net B")},
                                            {{0x0003, 0x0501, {kAstra}}})),
              S_OK);
    h.Show(CLSID_NitPropertyPage, &CNitPage::CreateInstance);

    EXPECT_EQ(h.Text(kTsid), "1025  [0x0401]");
    // 0x3002 is 12290: the header belongs to the section stored last, although the rows of both
    // networks are listed.
    EXPECT_EQ(h.Text(kNetworkId), "12290  [0x3002]");
    EXPECT_EQ(h.Text(kNitVersion), "9");
    EXPECT_EQ(h.Text(kName), "Net B");
    // For 0x0404 the System column takes the first delivery descriptor, "Terrestrial". The detail
    // fields work the other way round: there a later descriptor overwrites an earlier one.
    EXPECT_EQ(h.Rows(kNitStreams), (Rows{
                                       {"0x0001", "0x0401", "Satellite"},
                                       {"0x0001", "0x0402", "Cable"},
                                       {"0x0002", "0x0403", ""},
                                       {"0x0002", "0x0404", "Terrestrial"},
                                       {"0x0003", "0x0501", "Satellite"},
                                   }));
}

TEST(NitPage, ALaterSectionWithoutANameKeepsTheName) {
    CPageHarness h;
    // Both sections have empty stream loops, so the test concerns the header alone. The second has
    // no name descriptor and must not blank the name found in the first.
    ASSERT_EQ(h.Feed(TransportStreamSection(0x40, 0x3001, 5, {Name(0x40, "Net A")}, {}, 0, 1)), S_OK);
    ASSERT_EQ(h.Feed(TransportStreamSection(0x40, 0x3001, 5, {}, {}, 1, 1)), S_OK);
    h.Show(CLSID_NitPropertyPage, &CNitPage::CreateInstance);
    EXPECT_EQ(h.Text(kNetworkId), "12289  [0x3001]");
    EXPECT_EQ(h.Text(kNitVersion), "5");
    EXPECT_EQ(h.Text(kName), "Net A");
}

// One transport stream entry carrying `descriptors`, selected by a click: its nine fields.
struct SDeliveryCase {
    const char* what;
    Descriptors descriptors;
    std::vector<std::string> fields;
};

TEST(NitPage, DeliveryFieldsOfTheSelectedTransportStream) {
    // The extreme cases show how the digits are read. With all ones each BCD digit counts as 15,
    // so the cable frequency is 15 * 11111111 = 166666665, shown as 16666.6665 MHz. The
    // terrestrial 0xFFFFFFFF times 10 is 42949672950, which needs more than 32 bits. In the last
    // two cases a terrestrial descriptor leaves the satellite symbol rate standing but resets
    // position, direction and FEC, while a cable one replaces only system, frequency, modulation
    // and symbol rate.
    const SDeliveryCase cases[] = {
        {"satellite", {kAstra}, kAstraFields},
        {"satellite, other values",
         {Satellite(0x01234567, 0x0130, 0, 3, 5, 0x0220000, 9)},
         {"Satellite", "12345670 kHz", "Circular - Right", "Reserved", "22000000 symbol/s", "130 /10", "Western",
          "reserved", "----"}},
        {"satellite, 8PSK and no FEC",
         {Satellite(0x01000000, 0x0000, 0, 0, 2, 0x0000000, 15)},
         {"Satellite", "10000000 kHz", "Linear - Horizontal", "8PSK", "0 symbol/s", "0 /10", "Western",
          "no conv. code rate", "----"}},
        {"satellite, circular left, 16-QAM, FEC 8/9",
         {Satellite(0x01000000, 0x0050, 1, 2, 3, 0x0010000, 6)},
         {"Satellite", "10000000 kHz", "Circular - Left", "16-QAM", "1000000 symbol/s", "50 /10", "Eastern",
          "8/9 conv. code rate", "----"}},
        {"cable",
         {Cable(0x03120000, 2, 3, 0x0068750, 5)},
         {"Cable", "312.0000 MHz", "----", "64-QAM", "6.8750 Msymbol/s", "----", "----", "----", "----"}},
        {"cable with fractions and a reserved modulation",
         {Cable(0x00474125, 0, 6, 0x0000125, 0)},
         {"Cable", "47.4125 MHz", "----", "Reserved", "0.0125 Msymbol/s", "----", "----", "----", "----"}},
        {"cable, all ones",
         {Cable(0xFFFFFFFF, 15, 0, 0xFFFFFFF, 15)},
         {"Cable", "16666.6665 MHz", "----", "Not defined", "1666.6665 Msymbol/s", "----", "----", "----", "----"}},
        {"terrestrial",
         {Terrestrial(47400000, 5, 1)},
         {"Terrestrial", "474000000 Hz", "Reserved", "16-QAM", "----", "----", "----", "----", "----"}},
        {"terrestrial, unspecified frequency",
         {Terrestrial(0xFFFFFFFF, 2, 3)},
         {"Terrestrial", "42949672950 Hz", "6 MHz", "Reserved", "----", "----", "----", "----", "----"}},
        {"no delivery descriptor", {{0x5F, {0, 0, 0, 2}}}, kNoDelivery},
        // A later delivery descriptor writes over the fields it names; the others keep theirs.
        {"satellite, then terrestrial",
         {kAstra, Terrestrial(47400000, 1, 0)},
         {"Terrestrial", "474000000 Hz", "7 MHz", "QPSK", "27500000 symbol/s", "----", "----", "----", "----"}},
        {"satellite, then cable",
         {kAstra, Cable(0x03120000, 2, 1, 0x0068750, 5)},
         {"Cable", "312.0000 MHz", "Linear - Vertical", "16-QAM", "6.8750 Msymbol/s", "192 /10", "Eastern",
          "3/4 conv. code rate", "----"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new harness for each case keeps the stored sections and field texts of one case out of
        // the next.
        CPageHarness h;
        ASSERT_EQ(h.Feed(TransportStreamSection(0x40, 0x3001, 1, {}, {{0x0001, 0x0401, c.descriptors}})), S_OK);
        h.Show(CLSID_NitPropertyPage, &CNitPage::CreateInstance);
        // The fields are filled by selecting a stream, not by showing the page, so the one row has
        // to be clicked.
        h.Click(kNitStreams, 0);
        EXPECT_EQ(Delivery(h), c.fields);
    }
}

TEST(NitPage, SelectionListsTheServicesOfEveryMatchingEntryAndResetsBetweenRows) {
    CPageHarness h;
    // The first stream appears in both sections: its services count on over both, and the
    // cable descriptor of the second section writes over the satellite fields it names.
    ASSERT_EQ(h.Feed(TransportStreamSection(0x40, 0x3001, 1, {},
                                            {{0x0001, 0x0401, {ServiceList({{0x0101, 0x01}, {0x0102, 0x02}}), kAstra}},
                                             {0x0001, 0x0402, {ServiceList({{0x0201, 0x19}})}}},
                                            0, 1)),
              S_OK);
    ASSERT_EQ(h.Feed(TransportStreamSection(0x40, 0x3001, 1, {},
                                            {{0x0001, 0x0401,
                                              {ServiceList({{0x0103, 0x0C}}), Cable(0x03120000, 2, 5, 0x0068750, 5)}}},
                                            1, 1)),
              S_OK);
    h.Show(CLSID_NitPropertyPage, &CNitPage::CreateInstance);
    // The list does not merge entries: the split stream has two rows, and with 0x0402 that makes
    // three.
    ASSERT_EQ(h.Rows(kNitStreams).size(), 3u);

    h.Click(kNitStreams, 0);
    // The entry in the second section adds its service behind the first two, so the order is that
    // of the stored sections.
    EXPECT_EQ(h.Rows(kServices), (Rows{{"257  [0x0101]", "0x01"}, {"258  [0x0102]", "0x02"}, {"259  [0x0103]", "0x0C"}}));
    // Frequency, modulation and symbol rate are the cable's; polarisation, position, direction and
    // FEC remain from kAstra.
    EXPECT_EQ(Delivery(h), (std::vector<std::string>{"Cable", "312.0000 MHz", "Linear - Vertical", "256-QAM",
                                                     "6.8750 Msymbol/s", "192 /10", "Eastern", "3/4 conv. code rate",
                                                     "----"}));

    // Another row: the details are reset first, so nothing of the first row remains.
    h.Click(kNitStreams, 1);
    EXPECT_EQ(h.Rows(kServices), (Rows{{"513  [0x0201]", "0x19"}}));
    // Stream 0x0402 has a service list but no delivery descriptor, so any text other than "----"
    // would be left over from row 0.
    EXPECT_EQ(Delivery(h), kNoDelivery);

    // A click on the empty area deselects: the details are reset.
    h.Click(kNitStreams, 0);
    h.Click(kNitStreams, -1);
    EXPECT_TRUE(h.Rows(kServices).empty());
    EXPECT_EQ(Delivery(h), kNoDelivery);
}

TEST(NitPage, AKeyboardMoveSelects) {
    CPageHarness h;
    ASSERT_EQ(h.Feed(TransportStreamSection(0x40, 0x3001, 1, {},
                                            {{0x0001, 0x0401, {ServiceList({{0x0101, 0x01}})}},
                                             {0x0001, 0x0402, {kAstra, ServiceList({{0x0201, 0x02}})}}})),
              S_OK);
    h.Show(CLSID_NitPropertyPage, &CNitPage::CreateInstance);
    h.Click(kNitStreams, 0);
    EXPECT_EQ(h.Rows(kServices), (Rows{{"257  [0x0101]", "0x01"}}));
    // The key changes the selection without a mouse click, and the NIT page has to react to that
    // too. The BAT page behaves differently, as HeaderRowsAndSelectionByClickOnly shows.
    ASSERT_TRUE(PressListKey(h.Control(kNitStreams), VK_DOWN));
    EXPECT_EQ(h.Rows(kServices), (Rows{{"513  [0x0201]", "0x02"}}));
    // Stream 0x0402 has its delivery descriptor ahead of the service list; the order of the two
    // makes no difference to the result.
    EXPECT_EQ(Delivery(h), kAstraFields);
}

TEST(NitPage, AStreamNoLongerStoredLeavesTheDetailsReset) {
    CPageHarness h;
    ASSERT_EQ(h.Feed(TransportStreamSection(0x40, 0x3001, 1, {}, {{0x0001, 0x0401, {kAstra}}})), S_OK);
    h.Show(CLSID_NitPropertyPage, &CNitPage::CreateInstance);
    // A new version replaces the stream while the page shows the old rows.
    ASSERT_EQ(h.Feed(TransportStreamSection(0x40, 0x3001, 2, {}, {{0x0001, 0x0999, {kAstra}}})), S_OK);
    // The row still names stream 0x0401, which the store no longer has after version 2. The click
    // below therefore searches for an entry that does not exist.
    ASSERT_EQ(h.Rows(kNitStreams), (Rows{{"0x0001", "0x0401", "Satellite"}}));
    h.Click(kNitStreams, 0);
    EXPECT_EQ(Delivery(h), kNoDelivery);
    EXPECT_TRUE(h.Rows(kServices).empty());

    // Back on the page the new stream is listed, the header shows the new version.
    ASSERT_EQ(h.Frame().ShowPage(static_cast<size_t>(h.Frame().ActivePage())), S_OK);
    // Only the new stream is left: a new version replaces the old one and does not add to it.
    EXPECT_EQ(h.Rows(kNitStreams), (Rows{{"0x0001", "0x0999", "Satellite"}}));
    EXPECT_EQ(h.Text(kNitVersion), "2");
}

TEST(BatPage, HeaderRowsAndSelectionByClickOnly) {
    CPageHarness h;
    ASSERT_EQ(h.Feed(Pat(0x0401)), S_OK);
    // The first descriptor has the network name tag, which does not count in a BAT; the page must
    // take the one with tag 0x47.
    ASSERT_EQ(h.Feed(TransportStreamSection(
                  0x4A, 0x6252, 2, {Name(0x40, "not a bouquet name"), Name(0x47, "Kids")},
                  {{0x0001, 0x0401, {ServiceList({{0x0101, 0x01}})}},
                   {0x0001, 0x0402, {Cable(0x03120000, 2, 3, 0x0068750, 5), ServiceList({{0x0201, 0x02}})}}})),
              S_OK);
    h.Show(CLSID_BatPropertyPage, &CBatPage::CreateInstance);

    EXPECT_EQ(h.Text(kTsid), "1025  [0x0401]");
    EXPECT_EQ(h.Text(kBouquetId), "25170  [0x6252]");
    EXPECT_EQ(h.Text(kBatVersion), "2");
    EXPECT_EQ(h.Text(kName), "Kids");
    EXPECT_EQ(h.Columns(kBatStreams), (std::vector<std::string>{"ONID", "TSID", "System"}));
    EXPECT_EQ(h.Rows(kBatStreams), (Rows{{"0x0001", "0x0401", ""}, {"0x0001", "0x0402", "Cable"}}));
    // As on the NIT page, showing the rows does not select one, although the second stream has a
    // cable descriptor.
    EXPECT_EQ(Delivery(h), kNoDelivery);

    h.Click(kBatStreams, 0);
    EXPECT_EQ(h.Rows(kServices), (Rows{{"257  [0x0101]", "0x01"}}));
    // The keyboard moves the selection but does not select on this page.
    ASSERT_TRUE(PressListKey(h.Control(kBatStreams), VK_DOWN));
    // The list itself has moved to row 1, while the services and fields still belong to row 0.
    // From here on the selection and the details differ until the next click.
    EXPECT_EQ(FindSelectedRow(h.Control(kBatStreams)), 1);
    EXPECT_EQ(h.Rows(kServices), (Rows{{"257  [0x0101]", "0x01"}}));
    EXPECT_EQ(Delivery(h), kNoDelivery);

    // Row 1 is already selected by the key, and the click still has to load its details.
    h.Click(kBatStreams, 1);
    EXPECT_EQ(h.Rows(kServices), (Rows{{"513  [0x0201]", "0x02"}}));
    EXPECT_EQ(Delivery(h),
              (std::vector<std::string>{"Cable", "312.0000 MHz", "----", "64-QAM", "6.8750 Msymbol/s", "----", "----",
                                        "----", "----"}));
}

TEST(BatPage, EmptyStoreShowsInitialHeader) {
    CPageHarness h;
    // A NIT is no bouquet.
    ASSERT_EQ(h.Feed(TransportStreamSection(0x40, 0x3001, 1, {Name(0x40, "Net")}, {{0x0001, 0x0401, {kAstra}}})),
              S_OK);
    h.Show(CLSID_BatPropertyPage, &CBatPage::CreateInstance);
    EXPECT_EQ(h.Text(kTsid), "0  [0x0000]");
    EXPECT_EQ(h.Text(kBouquetId), "0  [0x0000]");
    EXPECT_EQ(h.Text(kBatVersion), "255");
    EXPECT_EQ(h.Text(kName), "");
    EXPECT_TRUE(h.Rows(kBatStreams).empty());
    EXPECT_EQ(Delivery(h), kNoDelivery);
}

// ---------------------------------------------------------------------------------------
// Real data

void FeedSectionFile(CPageHarness& h, const std::string& relative) {
    // The sections go straight to the filter's input pin and the results are not looked at. If the
    // file cannot be loaded, only this helper returns early, and the calling test goes on with an
    // empty store.
    CSectionFile file;
    std::string error;
    ASSERT_TRUE(file.Load(TestDataPath(relative).string(), error)) << error;
    for (size_t i = 0; i < file.GetSections().size(); ++i)
        h.Filter()->GetInputPin()->ProcessSection(file.SectionData(i), static_cast<LONG>(file.GetSections()[i].length));
}

// What the independent decoder printed for the section file: the services of its SDT
// tables and the transport streams of its BAT tables.
struct SReference {
    // The ids stay numbers here and are formatted only for the comparison, unlike the service rows
    // of a stream, which are stored as finished texts.
    struct SService {
        unsigned tsid = 0, onid = 0, id = 0;
        std::string name;  // empty without a service descriptor
    };
    struct SStream {
        // Network id first, as in the list rows; the text of the reference names the stream id
        // first.
        unsigned onid = 0, tsid = 0;
        std::vector<std::vector<std::string>> services;  // as the page's service rows
    };
    std::vector<SService> actual, other;
    std::vector<SStream> bouquetStreams;
};

// Goes through the listing with a small state: the heading of the current block, and the stream
// and network ids read last. Each service or stream line adds an entry, and the more deeply
// indented lines after it complete the entry at the back. Lines that match no pattern are passed
// over.
SReference ReadReference(const std::string& relative) {
    SReference reference;
    std::ifstream in(TestDataPath(relative));
    std::string line, block;
    unsigned tsid = 0, onid = 0;
    while (std::getline(in, line)) {
        if (line.rfind("* ", 0) == 0) {
            // A heading line says which table the lines after it belong to, up to the next
            // heading. Blocks of other tables make all three flags below false.
            block = line;
            continue;
        }
        const bool actual = block.rfind("* SDT Actual", 0) == 0;
        const bool other = block.rfind("* SDT Other", 0) == 0;
        const bool bouquet = block.rfind("* BAT", 0) == 0;
        unsigned a = 0, b = 0, c = 0;
        if (actual || other) {
            std::vector<SReference::SService>& services = actual ? reference.actual : reference.other;
            // White space in a scanf format matches any amount of it, so the indentation is not
            // checked; the label decides. The ids are stated once per table and remembered for the
            // services that follow.
            if (std::sscanf(line.c_str(), "    Transport Stream Id: 0x%X", &a) == 1) tsid = a;
            if (std::sscanf(line.c_str(), "    Original Network Id: 0x%X", &a) == 1) onid = a;
            // The name starts out empty and stays so if the service has no line with one.
            if (std::sscanf(line.c_str(), "    Service Id: 0x%X", &a) == 1) services.push_back({tsid, onid, a, ""});
            // The name is cut out between this marker and the quote before "Provider". Unlike the
            // scanf patterns, the marker must match with its exact indentation.
            const std::string marker = "      Service: \"";
            const size_t provider = line.find("\", Provider: \"");
            if (line.rfind(marker, 0) == 0 && provider != std::string::npos && !services.empty())
                services.back().name = line.substr(marker.size(), provider - marker.size());
        } else if (bouquet) {
            // All three numbers have to be read, which tells this line from the SDT one with only
            // the stream id. The decimal b is not used, and a and c change places because SStream
            // begins with the network id.
            if (std::sscanf(line.c_str(), "    Transport Stream Id: 0x%X (%u), Original Network Id: 0x%X", &a, &b,
                            &c) == 3)
                reference.bouquetStreams.push_back({c, a, {}});
            // The services are stored just as the page shows them, such as "257  [0x0101]" and
            // "0x01", so that rows can be compared without conversion.
            if (std::sscanf(line.c_str(), "      Service id: 0x%X (%u), Type: 0x%X", &a, &b, &c) == 3 &&
                !reference.bouquetStreams.empty())
                reference.bouquetStreams.back().services.push_back({FormatDecimalHex(a), FormatHex2(c)});
        }
    }
    return reference;
}

bool IsAscii(const std::string& text) {
    // The loop variable is unsigned, so bytes from 0x80 up are compared as large values and not as
    // negative ones. Control characters do not pass either, and an empty text does.
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

template <class T>
std::vector<T> Sorted(std::vector<T> values) {
    // The argument is a copy, so the caller's vector keeps its order; the BAT test below relies on
    // that.
    std::sort(values.begin(), values.end());
    return values;
}

TEST(DvbServicePagesOnRealData, SdtOfTheSectionFileAgreesWithTheReference) {
    REQUIRE_TEST_DATA("sections/dvb-sdt-other-bat-eit.bin");
    REQUIRE_TEST_DATA("reference/dvb-sdt-other-bat-eit.txt");
    const SReference reference = ReadReference("reference/dvb-sdt-other-bat-eit.txt");
    CPageHarness h;
    FeedSectionFile(h, "sections/dvb-sdt-other-bat-eit.bin");
    h.Show(CLSID_SdtPropertyPage, &CSdtPage::CreateInstance);

    EXPECT_EQ(h.Text(kSdtVersion), "28");
    // This id comes from the SDT, not from the PAT field; 0x2774 is 10100.
    EXPECT_EQ(h.Text(kSdtStreamTsid), "10100  [0x2774]");
    EXPECT_EQ(h.Text(kSdtOnid), "64511  [0xFBFF]");
    const Rows actual = h.Rows(kActualList);
    ASSERT_FALSE(actual.empty());
    // Rows are compared without regard to order further down, so this one row checks type,
    // provider, running status and CA mode as well as the position.
    EXPECT_EQ(actual[0], (std::vector<std::string>{"1413  [0x0585]", "0x01", "SkyItalia", "LEI +1", "4", "1"}));

    // Every service of the reference, with its ASCII name, in both lists.
    const auto compare = [](const Rows& rows, const std::vector<SReference::SService>& services, int first,
                            bool other) {
        // Inside the lambda a failed ASSERT only returns from the lambda. The second call of
        // compare still takes place.
        ASSERT_EQ(rows.size(), services.size());
        std::vector<std::string> shown, expected;
        // The service id is in column first and the name three columns further on. A row of the
        // other list gives, for example, "0x0402" + "0x0001" + "513  [0x0201]" + "|Radio". A name
        // that is not plain ASCII becomes "?" on both sides, so its service is still counted but
        // its text is not compared.
        for (const auto& row : rows)
            shown.push_back((other ? row[0] + row[1] : "") + row[first] + "|" +
                            (IsAscii(row[first + 3]) ? row[first + 3] : "?"));
        for (const auto& service : services)
            expected.push_back((other ? FormatHex4(service.tsid) + FormatHex4(service.onid) : "") +
                               FormatDecimalHex(service.id) + "|" + (IsAscii(service.name) ? service.name : "?"));
        // Sorting removes the order, which may differ between page and listing, but duplicates
        // still count.
        EXPECT_EQ(Sorted(shown), Sorted(expected));
    };
    // In the actual list the service id is column 0. The other list has TSID and ONID ahead of it,
    // hence column 2 in the next call.
    compare(actual, reference.actual, 0, false);
    compare(h.Rows(kOtherList), reference.other, 2, true);
}

TEST(DvbServicePagesOnRealData, BatOfTheSectionFileAgreesWithTheReference) {
    REQUIRE_TEST_DATA("sections/dvb-sdt-other-bat-eit.bin");
    REQUIRE_TEST_DATA("reference/dvb-sdt-other-bat-eit.txt");
    const SReference reference = ReadReference("reference/dvb-sdt-other-bat-eit.txt");
    CPageHarness h;
    FeedSectionFile(h, "sections/dvb-sdt-other-bat-eit.bin");
    h.Show(CLSID_BatPropertyPage, &CBatPage::CreateInstance);

    // The last stored section is one of bouquet 0x6258, whose name descriptor is empty.
    EXPECT_EQ(h.Text(kBouquetId), "25176  [0x6258]");
    EXPECT_EQ(h.Text(kBatVersion), "3");
    EXPECT_EQ(h.Text(kName), "");

    const Rows streams = h.Rows(kBatStreams);
    std::vector<std::string> shown, expected;
    // The keys keep the order of the rows, so shown[row] can be used as the key of that row in the
    // loop below.
    for (const auto& row : streams) shown.push_back(row[0] + row[1]);
    for (const auto& stream : reference.bouquetStreams) expected.push_back(FormatHex4(stream.onid) + FormatHex4(stream.tsid));
    // The assertion comes before the clicks because the loop takes it for granted that each row
    // has its entries in the reference.
    ASSERT_EQ(Sorted(shown), Sorted(expected));

    // A click shows the services of every entry of that stream, in whichever bouquet.
    for (size_t row = 0; row < streams.size(); ++row) {
        SCOPED_TRACE(streams[row][0] + " " + streams[row][1]);
        // Several bouquets can list the same stream. Its services are collected from all of them,
        // since the page gathers them by network and stream id and not by bouquet.
        Rows services;
        for (const auto& stream : reference.bouquetStreams)
            if (FormatHex4(stream.onid) + FormatHex4(stream.tsid) == shown[row])
                services.insert(services.end(), stream.services.begin(), stream.services.end());
        h.Click(kBatStreams, static_cast<int>(row));
        // The rows of the previous click must be gone by now; any that remained would make this
        // comparison fail.
        EXPECT_EQ(Sorted(h.Rows(kServices)), Sorted(services));
    }
}

// Sections of the PIDs mapped on a demultiplexer core, fed to the harness.
class CSectionFeeder : public ITsDemuxSink {
public:
    // Only a reference is kept, so the harness has to outlive the feeder.
    explicit CSectionFeeder(CPageHarness& h) : m_h(h) {}
    void OnSection(uint16_t, const uint8_t* section, size_t length) override {
        // Each finished section is handed on at once, while the packets are still being pushed.
        // The store sees them in capture order, and a newer version can replace an older one.
        m_h.Filter()->GetInputPin()->ProcessSection(section, static_cast<LONG>(length));
    }
    void OnPesPayload(uint16_t, const uint8_t*, size_t, bool) override {}

private:
    CPageHarness& m_h;
};

TEST(DvbServicePagesOnRealData, NitOfTheCapture) {
    REQUIRE_TEST_DATA("ts/dvb-cat-nit-sdt-tdt-tot.ts");
    CPageHarness h;
    // Every object refers to the one before it: the demultiplexer calls the feeder, which calls
    // the harness. Declared in this order, they are destroyed in the reverse one.
    CSectionFeeder feeder(h);
    CTsDemuxCore demux(&feeder);
    // PID 0 carries the PAT, which supplies the stream id of the header, and PID 0x0010 the NIT.
    // Both have to be mapped before the first packet is pushed.
    demux.MapPid(0x0000, ETsPidMode::Psi);
    demux.MapPid(0x0010, ETsPidMode::Psi);
    std::ifstream input(TestDataPath("ts/dvb-cat-nit-sdt-tdt-tot.ts"), std::ios::binary);
    ASSERT_TRUE(input);
    // The file is read in whole packets of 188 bytes. A shorter rest at the end makes read() fail,
    // which ends the loop without pushing it.
    uint8_t packet[188];
    while (input.read(reinterpret_cast<char*>(packet), sizeof packet)) demux.PushPacket(packet);
    // The page is shown only after the whole capture has been stored, because it would not pick up
    // sections that arrive later.
    h.Show(CLSID_NitPropertyPage, &CNitPage::CreateInstance);

    // The newest version of the network's one section: network 2, named "2", one transport
    // stream with two services and no delivery descriptor.
    EXPECT_EQ(h.Text(kTsid), "1  [0x0001]");
    EXPECT_EQ(h.Text(kNetworkId), "2  [0x0002]");
    EXPECT_EQ(h.Text(kNitVersion), "2");
    EXPECT_EQ(h.Text(kName), "2");
    // The row exists although no delivery descriptor names a system. The click then has to list
    // the two services and leave the nine fields reset.
    ASSERT_EQ(h.Rows(kNitStreams), (Rows{{"0x0001", "0x0001", ""}}));
    h.Click(kNitStreams, 0);
    EXPECT_EQ(h.Rows(kServices), (Rows{{"1  [0x0001]", "0x01"}, {"2  [0x0002]", "0x01"}}));
    EXPECT_EQ(Delivery(h), kNoDelivery);
}

}  // namespace

// The delivery, network and service descriptors of the two DVB captures: every NIT, BAT,
// SDT and TOT section on the SI PIDs decoded from a buffer of exactly its own size, so the
// sanitizer build reports any read past a descriptor.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dvb/BatSection.h"
#include "dvb/DeliveryDescriptors.h"
#include "dvb/NetworkServiceDescriptors.h"
#include "dvb/NitSection.h"
#include "dvb/SdtSection.h"
#include "dvb/TotSection.h"
#include "platform/runtime/TsDemuxCore.h"
#include "platform/runtime/TsPackets.h"
#include "tests/support/TestData.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Runs whole transport stream captures through the demultiplexer and checks the descriptors in the
// resulting tables. SiSections cuts a file into packets, pushes them into CTsDemuxCore and returns
// the sections this sink copied. CCaptureDescriptors picks a section class by table_id, keeps the
// decoded sections and lets SFound sort their descriptors by class. The tests then read those
// lists, whose raw pointers are good only while the CCaptureDescriptors object lives.
class CSectionCollector : public ITsDemuxSink {
public:
    void OnSection(uint16_t, const uint8_t* section, size_t length) override {
        sections.emplace_back(section, section + length);
    }
    void OnPesPayload(uint16_t, const uint8_t*, size_t, bool) override {}

    std::vector<Bytes> sections;
};

std::vector<Bytes> SiSections(const std::string& relative) {
    const Bytes data = ReadFileBytes(TestDataPath(relative));
    CSectionCollector collector;
    CTsDemuxCore core(&collector);
    // 0x0010 carries the NIT, 0x0011 the SDT and BAT, 0x0014 the TDT and TOT. The PIDs are mapped
    // before the first packet is pushed, so that sections from the start of the capture are not
    // missed.
    for (uint16_t pid : {0x0010, 0x0011, 0x0014}) core.MapPid(pid, ETsPidMode::Psi);
    CTsPacketScanner scanner(DetectTsFormat(data.data(), data.size()).packetSize);
    auto push = [&](const uint8_t* p) { core.PushPacket(p); };
    scanner.Feed(data.data(), data.size(), push);
    // Finish gets the same callback, so packets handed over only at the end still reach the core
    // before the sections are returned.
    scanner.Finish(push);
    return collector.sections;
}

// The descriptors of this family in one capture, by class.
struct SFound {
    std::vector<const CSatelliteDeliverySystemDescriptor*> satellite;
    std::vector<const CServiceListDescriptor*> serviceLists;
    std::vector<const CLinkageDescriptor*> linkages;
    std::vector<const CPrivateDataSpecifierDescriptor*> specifiers;

    // Appends to the lists, so one object can gather from many sections. Descriptors of other
    // classes are passed over, and repeats are not removed.
    void Walk(const CDescriptorList& list) {
        for (const CDescriptor* d : list.GetDescriptors()) {
            if (const auto* sat = dynamic_cast<const CSatelliteDeliverySystemDescriptor*>(d)) {
                satellite.push_back(sat);
            } else if (const auto* services = dynamic_cast<const CServiceListDescriptor*>(d)) {
                serviceLists.push_back(services);
            } else if (const auto* link = dynamic_cast<const CLinkageDescriptor*>(d)) {
                linkages.push_back(link);
            } else if (const auto* pds = dynamic_cast<const CPrivateDataSpecifierDescriptor*>(d)) {
                specifiers.push_back(pds);
            }
        }
    }
};

// Every NIT, BAT, SDT and TOT section of the capture, each in a buffer of its own size.
class CCaptureDescriptors {
public:
    explicit CCaptureDescriptors(const std::string& relative) {
        // The buffers last only as long as this loop, while the sections are read afterwards. A
        // section class used here must therefore not need its input bytes once it is constructed.
        for (const Bytes& b : SiSections(relative)) {
            const uint8_t* p = b.data();
            // 0x40 and 0x41 are the NIT of the actual and of another network. Ids without a
            // branch, such as the TDT's 0x70, are ignored.
            if (p[0] == 0x40 || p[0] == 0x41) {
                m_nit.push_back(std::make_unique<CNitSection>(p));
                found.Walk(*m_nit.back());
                for (const CNitTransportStream* ts : m_nit.back()->GetTransportStreams()) found.Walk(*ts);
            } else if (p[0] == 0x4A) {
                m_bat.push_back(std::make_unique<CBatSection>(p));
                found.Walk(*m_bat.back());
                for (const CBatTransportStream* ts : m_bat.back()->GetTransportStreams()) found.Walk(*ts);
            } else if (p[0] == 0x42 || p[0] == 0x46) {
                m_sdt.push_back(std::make_unique<CSdtSection>(p));
                for (const CSdtService* s : m_sdt.back()->GetServices()) found.Walk(*s);
            } else if (p[0] == 0x73) {
                m_tot.push_back(std::make_unique<CTotSection>(p));
                found.Walk(*m_tot.back());
            }
        }
    }

    SFound found;

private:
    // These vectors keep alive the sections that the pointers in found lead to.
    std::vector<std::unique_ptr<CNitSection>> m_nit;
    std::vector<std::unique_ptr<CBatSection>> m_bat;
    std::vector<std::unique_ptr<CSdtSection>> m_sdt;
    std::vector<std::unique_ptr<CTotSection>> m_tot;
};

// Its NIT carries service lists only.
TEST(DvbSystemDescriptorsCapture, NitSdtTotCaptureServiceLists) {
    REQUIRE_TEST_DATA("ts/dvb-cat-nit-sdt-tdt-tot.ts");
    CCaptureDescriptors capture("ts/dvb-cat-nit-sdt-tdt-tot.ts");
    const SFound& found = capture.found;
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(found.serviceLists.empty());
    for (const CServiceListDescriptor* d : found.serviceLists) {
        EXPECT_EQ(d->GetEntries().size() * 3, d->GetLength());
        for (const CServiceListEntry& e : d->GetEntries()) EXPECT_NE(e.GetServiceId(), 0);
    }
    EXPECT_TRUE(found.satellite.empty());
}

// Its NIT describes 45 transponders of one satellite at 19.2 degrees east.
TEST(DvbSystemDescriptorsCapture, BatEitCaptureSatelliteDelivery) {
    REQUIRE_TEST_DATA("ts/dvb-bat-eit-ca.ts");
    CCaptureDescriptors capture("ts/dvb-bat-eit-ca.ts");
    const SFound& found = capture.found;
    // SFound counts each descriptor it walks, so a NIT section delivered twice would raise this
    // number.
    ASSERT_EQ(found.satellite.size(), 45u);
    for (const CSatelliteDeliverySystemDescriptor* d : found.satellite) {
        // The orbital position is kept in BCD: the digits 0192 are tenths of a degree, and
        // BcdToBinary turns 0x0192 into 192.
        EXPECT_EQ(d->GetOrbitalPosition(), 0x0192);
        EXPECT_EQ(BcdToBinary(d->GetOrbitalPosition()), 192u);
        EXPECT_EQ(d->GetWestEastFlag(), 1);
        // Ku band, 10.7 to 12.75 GHz in units of 10 kHz; 22 Msymbol/s in units of 100.
        EXPECT_GE(d->GetFrequency(), 1070000u);
        // The frequency must already be binary here. Left in BCD, a value such as 0x01177800 would
        // read as 18315264 and fail this bound.
        EXPECT_LE(d->GetFrequency(), 1275000u);
        EXPECT_EQ(d->GetSymbolRate(), 220000u);
    }
    EXPECT_FALSE(found.linkages.empty());
    for (const CLinkageDescriptor* d : found.linkages) {
        // Linkage type 0x08 has further fields of its own after the type byte, so the sum of 7
        // fixed bytes plus private data is checked on a capture without it.
        EXPECT_NE(d->GetLinkageType(), 0x08);
        EXPECT_EQ(d->GetPrivateDataBytes().size() + 7, d->GetLength());
    }
    EXPECT_FALSE(found.specifiers.empty());
}
}  // namespace

// The factory rows of the delivery, network and service descriptors, and those classes on
// the descriptors of the real DVB section files (values as an independent decoder printed
// them in reference/dvb-sdt-other-bat-eit.txt).

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "dvb/BatSection.h"
#include "dvb/DeliveryDescriptors.h"
#include "dvb/NetworkServiceDescriptors.h"
#include "dvb/SdtSection.h"
#include "sections/DescriptorRows.h"
#include "sections/SectionFile.h"
#include "tests/support/DescriptorTestSupport.h"
#include "tests/support/SectionTestSupport.h"
#include "tests/support/TestData.h"

namespace {
// Checks the descriptor factory in two ways: with a zero-filled descriptor for each row of two
// tables, and with the descriptors of a recorded section file. The first test feeds each tag to a
// CDescriptorList under three contexts and compares the class that comes out. For the recorded
// file, CDvbFileDescriptors decodes the SDT and BAT sections and gathers pointers to their
// descriptors in one flat list, which the second test sorts by class with dynamic_cast. Those
// pointers refer to objects reached through the sections, so the CDvbFileDescriptors object has to
// outlive their use.
TEST(DvbSystemDescriptorFactory, BuildsTheClassOfEachTagInItsContexts) {
    // The rows of this family, and the logical channel descriptor that both contexts map.
    std::vector<std::pair<SDescriptorRow, bool>> rows;
    for (const SDescriptorRow& row : g_dvbSystemRows) rows.push_back({row, false});
    for (const SDescriptorRow& row : g_dvbSharedRows) rows.push_back({row, true});
    // Stops the test if the shared table is empty, since the next line reads rows[0]. A second
    // shared row fails here too.
    ASSERT_EQ(g_dvbSharedRows.count, 1u);
    EXPECT_EQ(g_dvbSharedRows.rows[0].tag, CLogicalChannelDescriptor::kTag);
    for (const auto& [row, inAtscContext] : rows) {
        // Context 7 is expected to map nothing, so each tag must come out generic there. The int{}
        // gives the braced list one element type, without which it could not be deduced.
        for (int context : {int{kDvbContext}, int{kAtscContext}, 7}) {
            SCOPED_TRACE(testing::Message() << "tag 0x" << std::hex << int{row.tag} << " context " << context);
            // Tag, length byte and 24 zero bytes make 26, so the length field ends exactly at the
            // end of the buffer. Parentheses instead of braces would select the count-and-value
            // constructor.
            Bytes bytes{row.tag, 24};
            bytes.resize(26, 0x00);
            CDescriptorList list;
            list.Add(CByteReader(bytes.data(), bytes.size()), context);
            ASSERT_EQ(list.GetDescriptors().size(), 1u);
            const CDescriptor* d = list.GetDescriptors()[0];
            EXPECT_EQ(d->GetTag(), row.tag);
            EXPECT_EQ(d->GetLength(), 24);
            const bool mapped = context == kDvbContext || (context == kAtscContext && inAtscContext);
            // typeid compares the exact dynamic type, so a class derived from the expected one
            // fails, where dynamic_cast would accept it. A row with inAtscContext false must give
            // the generic class under kAtscContext.
            EXPECT_TRUE(mapped ? typeid(*d) == *row.type : IsGeneric(d)) << typeid(*d).name();
        }
    }
}

// Every descriptor of the file's SDT and BAT sections, each section decoded from a buffer
// of exactly its size.
class CDvbFileDescriptors {
public:
    explicit CDvbFileDescriptors(const std::string& relative) {
        CSectionFile file;
        std::string error;
        // Fatal gtest assertions cannot be used in a constructor, so a failed load is recorded and
        // the code runs on.
        EXPECT_TRUE(file.Load(TestDataPath(relative).string(), error)) << error;
        m_buffers = SectionBuffers(file);
        for (const Bytes& b : m_buffers) {
            // The first byte is the table_id: 0x42 and 0x46 are the SDT of the actual and of
            // another transport stream, 0x4A is the BAT. Sections with other ids are skipped.
            if (b[0] == 0x42 || b[0] == 0x46) {
                m_sdt.push_back(std::make_unique<CSdtSection>(b.data()));
                for (const CSdtService* s : m_sdt.back()->GetServices()) Collect(*s);
            } else if (b[0] == 0x4A) {
                m_bat.push_back(std::make_unique<CBatSection>(b.data()));
                Collect(*m_bat.back());
                for (const CBatTransportStream* ts : m_bat.back()->GetTransportStreams()) Collect(*ts);
            }
        }
    }

    const std::vector<const CDescriptor*>& All() const { return m_all; }
    const std::vector<std::unique_ptr<CBatSection>>& Bat() const { return m_bat; }

private:
    void Collect(const CDescriptorList& list) {
        for (const CDescriptor* d : list.GetDescriptors()) m_all.push_back(d);
    }

    // Declared before the section vectors and therefore destroyed after them.
    std::vector<Bytes> m_buffers;
    // When the vector grows, only the unique_ptrs move. The sections keep their addresses, so
    // pointers already in m_all stay valid.
    std::vector<std::unique_ptr<CSdtSection>> m_sdt;
    std::vector<std::unique_ptr<CBatSection>> m_bat;
    std::vector<const CDescriptor*> m_all;
};

TEST(DvbSystemDescriptorsRealData, SdtAndBatDescriptorsMatchTheReference) {
    REQUIRE_TEST_DATA("sections/dvb-sdt-other-bat-eit.bin");
    CDvbFileDescriptors file("sections/dvb-sdt-other-bat-eit.bin");

    const std::set<uint32_t> specifiers{0x00000002, 0x00006001, 0x4F545600};
    std::set<uint8_t> linkageTypes;
    size_t serviceLists = 0, nvod = 0, timeShifted = 0, countries = 0;
    for (const CDescriptor* d : file.All()) {
        if (const auto* list = dynamic_cast<const CServiceListDescriptor*>(d)) {
            ++serviceLists;
            // Each entry takes 3 bytes, a 16-bit service id and an 8-bit type, so three entries go
            // with a length of 9. A lost or invented entry breaks the equation.
            EXPECT_EQ(list->GetEntries().size() * 3, d->GetLength());
        } else if (const auto* ref = dynamic_cast<const CNvodReferenceDescriptor*>(d)) {
            ++nvod;
            // An entry is three 16-bit ids, 6 bytes.
            EXPECT_EQ(ref->GetEntries().size() * 6, d->GetLength());
            for (const CNvodReferenceEntry& e : ref->GetEntries())
                EXPECT_TRUE(e.GetOriginalNetworkId() == 0x013E || e.GetOriginalNetworkId() == 0xFBFF);
        } else if (const auto* shifted = dynamic_cast<const CTimeShiftedServiceDescriptor*>(d)) {
            ++timeShifted;
            EXPECT_NE(shifted->GetReferenceServiceId(), 0);
        } else if (const auto* country = dynamic_cast<const CCountryAvailabilityDescriptor*>(d)) {
            ++countries;
            EXPECT_EQ(country->GetCountryAvailabilityFlag(), 1);
            ASSERT_EQ(country->GetCountryCodes().size(), 1u);
            EXPECT_EQ(country->GetCountryCodes()[0], "ITA");
        } else if (const auto* pds = dynamic_cast<const CPrivateDataSpecifierDescriptor*>(d)) {
            EXPECT_TRUE(specifiers.count(pds->GetPrivateDataSpecifier())) << pds->GetPrivateDataSpecifier();
        } else if (const auto* link = dynamic_cast<const CLinkageDescriptor*>(d)) {
            linkageTypes.insert(link->GetLinkageType());
            // Three 16-bit ids and the linkage type make the 7 fixed bytes; what follows must all
            // be private data.
            EXPECT_EQ(link->GetPrivateDataBytes().size() + 7, d->GetLength());
        }
    }
    // The checks above run only for classes that were found. Without these counts, a factory that
    // returned generic descriptors would pass them unnoticed.
    EXPECT_GT(serviceLists, 0u);
    EXPECT_GT(nvod, 0u);
    EXPECT_GT(timeShifted, 0u);
    EXPECT_GT(countries, 0u);
    EXPECT_EQ(linkageTypes, (std::set<uint8_t>{0x90, 0x91, 0x9A, 0x9D}));

    // BAT "Multivision Kids", bouquet 0x6252, section 0.
    const CBatSection* bat = nullptr;
    // No break: if several sections match, the last one is used.
    for (const auto& s : file.Bat())
        if (s->GetTableIdExtension() == 0x6252 && s->GetSectionNumber() == 0) bat = s.get();
    ASSERT_NE(bat, nullptr);
    // The exact count also guards the fixed indexes 1, 2 and 5 below.
    ASSERT_EQ(bat->GetDescriptors().size(), 6u);
    const auto* pds = dynamic_cast<const CPrivateDataSpecifierDescriptor*>(bat->GetDescriptors()[1]);
    ASSERT_NE(pds, nullptr);
    EXPECT_EQ(pds->GetPrivateDataSpecifier(), 2u);
    const auto* sgt = dynamic_cast<const CLinkageDescriptor*>(bat->GetDescriptors()[2]);
    ASSERT_NE(sgt, nullptr);
    EXPECT_EQ(sgt->GetTransportStreamId(), 0x16A8);
    EXPECT_EQ(sgt->GetOriginalNetworkId(), 0xFBFF);
    EXPECT_EQ(sgt->GetServiceId(), 0x0E70);
    EXPECT_EQ(sgt->GetLinkageType(), 0x90);
    EXPECT_TRUE(sgt->GetPrivateDataBytes().empty());
    const auto* other = dynamic_cast<const CLinkageDescriptor*>(bat->GetDescriptors()[5]);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetServiceId(), 0x2B3B);
    EXPECT_EQ(other->GetLinkageType(), 0x9D);
    EXPECT_EQ(other->GetPrivateDataBytes(), Bytes{0x02});

    ASSERT_FALSE(bat->GetTransportStreams().empty());
    const CBatTransportStream* ts = bat->GetTransportStreams()[0];
    ASSERT_GE(ts->GetDescriptors().size(), 2u);
    const auto* services = dynamic_cast<const CServiceListDescriptor*>(ts->GetDescriptors()[1]);
    ASSERT_NE(services, nullptr);
    ASSERT_EQ(services->GetEntries().size(), 3u);
    EXPECT_EQ(services->GetEntries()[0].GetServiceId(), 0x057F);
    EXPECT_EQ(services->GetEntries()[0].GetServiceType(), 0x01);
    EXPECT_EQ(services->GetEntries()[1].GetServiceId(), 0x0590);
    EXPECT_EQ(services->GetEntries()[2].GetServiceId(), 0x05D7);
    EXPECT_EQ(services->GetEntries()[2].GetServiceType(), 0x83);
}
}  // namespace

/*
 * Checks how CNitSection and CBatSection decode sections built byte by byte. SNetworkTable
 * supplies what the typed cases need to tell the two apart, the table_id and the getter of the
 * first loop's length, so one test body serves both. A case chains fields onto the builder from
 * Header, calls Build, constructs the section from the raw pointer and compares its getters.
 * Several cases code lengths that disagree with the bytes present, to pin where reading stops.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dvb/BatSection.h"
#include "dvb/NitSection.h"
#include "sections/Section.h"
#include "sections/SectionBuilder.h"
#include "tests/support/SectionTestSupport.h"

namespace {
// The NIT and the BAT share one layout and one decoding; every case runs on both.
template <class T>
struct SNetworkTable;

// The primary template is only declared, so a type added to NetworkTables without its own
// specialization does not compile.
template <>
struct SNetworkTable<CNitSection> {
    static constexpr uint8_t kTableId = 0x40;
    static uint16_t FirstLength(const CNitSection& s) { return s.GetNetworkDescriptorsLength(); }
};

template <>
struct SNetworkTable<CBatSection> {
    static constexpr uint8_t kTableId = 0x4A;
    static uint16_t FirstLength(const CBatSection& s) { return s.GetBouquetDescriptorsLength(); }
};

template <class T>
class NetworkTableSection : public ::testing::Test {
protected:
    // Returns the builder by value, so a case can chain the table's own fields straight onto it;
    // the 2 is the version number.
    static CSectionBuilder Header(uint16_t id = 0x6252, uint8_t tableId = SNetworkTable<T>::kTableId) {
        return CSectionBuilder::Long(tableId, id, 2);
    }
    static uint16_t FirstLength(const T& s) { return SNetworkTable<T>::FirstLength(s); }
};

using NetworkTables = ::testing::Types<CNitSection, CBatSection>;
TYPED_TEST_SUITE(NetworkTableSection, NetworkTables);
}  // namespace

TYPED_TEST(NetworkTableSection, EmptyLoops) {
    // The fixture's members need this-> because the base class depends on TypeParam. The 16 bytes
    // are 8 of header, 2 for each loop length and 4 of CRC_32.
    std::vector<uint8_t> bytes = this->Header().U16(0xF000).U16(0xF000).Build();
    ASSERT_EQ(bytes.size(), 16u);  // section_length 13
    TypeParam s(bytes.data());
    EXPECT_EQ(s.GetTableIdExtension(), 0x6252);
    EXPECT_EQ(this->FirstLength(s), 0);
    EXPECT_EQ(s.GetTransportStreamLoopLength(), 0);
    EXPECT_TRUE(s.GetDescriptors().empty());
    EXPECT_TRUE(s.GetTransportStreams().empty());
}

TYPED_TEST(NetworkTableSection, FirstLoopAndTransportStreamLoops) {
    CSectionBuilder b = this->Header();
    b.BeginLength().Descriptor(0x40, {'N', 'e', 't'}).EndLength();
    b.BeginLength();
    // This inner length counts the entry's descriptors, 2 + 11 and 2 + 3 bytes, so 18. The next
    // EndLength closes it; the one after the second entry closes the outer loop.
    b.U16(0x0320).U16(0xFBFF).BeginLength();
    b.Descriptor(0x43, std::vector<uint8_t>(11, 0x00)).Descriptor(0x41, {0x05, 0x7F, 0x01});
    b.EndLength();
    b.U16(0x1388).U16(0x013E).U16(0xF000);  // an entry without descriptors is kept
    b.EndLength();
    std::vector<uint8_t> bytes = b.Build();
    TypeParam s(bytes.data());

    EXPECT_EQ(this->FirstLength(s), 5);
    ASSERT_EQ(s.GetDescriptors().size(), 1u);
    EXPECT_EQ(s.GetDescriptors()[0]->GetTag(), 0x40);
    EXPECT_EQ(s.GetTransportStreamLoopLength(), 6 + 18 + 6);
    ASSERT_EQ(s.GetTransportStreams().size(), 2u);
    const auto* first = s.GetTransportStreams()[0];
    EXPECT_EQ(first->GetTransportStreamId(), 0x0320);
    EXPECT_EQ(first->GetOriginalNetworkId(), 0xFBFF);
    EXPECT_EQ(first->GetTransportDescriptorsLength(), 18);
    ASSERT_EQ(first->GetDescriptors().size(), 2u);
    EXPECT_EQ(first->GetDescriptors()[0]->GetTag(), 0x43);
    EXPECT_EQ(first->GetDescriptors()[1]->GetTag(), 0x41);
    const auto* second = s.GetTransportStreams()[1];
    EXPECT_EQ(second->GetTransportStreamId(), 0x1388);
    EXPECT_EQ(second->GetOriginalNetworkId(), 0x013E);
    EXPECT_TRUE(second->GetDescriptors().empty());
}

TYPED_TEST(NetworkTableSection, TransportStreamLoopRunsToTheCrcWhateverItsLengthSays) {
    // The loop length says 1, yet a whole 6-byte entry stands before the CRC_32. The getter
    // reports the coded 1 and the entry is decoded all the same.
    std::vector<uint8_t> bytes = this->Header().U16(0xF000).U16(0xF001).U16(0x0001).U16(0x0002).U16(0xF000).Build();
    TypeParam s(bytes.data());
    EXPECT_EQ(s.GetTransportStreamLoopLength(), 1);
    ASSERT_EQ(s.GetTransportStreams().size(), 1u);
    EXPECT_EQ(s.GetTransportStreams()[0]->GetTransportStreamId(), 1);
}

TYPED_TEST(NetworkTableSection, FirstLoopReachingTheCrcLeavesNoTransportStreams) {
    // The first loop says 0x20 bytes; only the loop length and one entry follow, so those
    // eight bytes are read as one descriptor and the CRC_32 is never touched.
    std::vector<uint8_t> bytes = this->Header().U16(0xF020).U16(0xF006).U16(0x0001).U16(0x0002).U16(0xF000).Build();
    TypeParam s(bytes.data());
    EXPECT_EQ(this->FirstLength(s), 0x20);
    EXPECT_EQ(s.GetTransportStreamLoopLength(), 0);
    EXPECT_TRUE(s.GetTransportStreams().empty());
    ASSERT_EQ(s.GetDescriptors().size(), 1u);
    // 0xF006 is taken as tag 0xF0 and length 6, which covers the remaining 00 01 00 02 F0 00
    // exactly.
    EXPECT_EQ(s.GetDescriptors()[0]->GetTag(), 0xF0);
    EXPECT_EQ(s.GetDescriptors()[0]->GetLength(), 6);
}

TYPED_TEST(NetworkTableSection, EntryLoopPastTheCrcIsCutAndAPartialEntryDropped) {
    // An entry claiming 0x0FF descriptor bytes keeps the one descriptor that is there.
    std::vector<uint8_t> cut = this->Header()
                                   .U16(0xF000)
                                   .U16(0xF000)
                                   .U16(0x0001)
                                   .U16(0x0002)
                                   .U16(0xF0FF)
                                   .Descriptor(0x41, {0x00, 0x01, 0x01})
                                   .Build();
    TypeParam s(cut.data());
    ASSERT_EQ(s.GetTransportStreams().size(), 1u);
    // The length is reported as coded, although only 5 descriptor bytes follow.
    EXPECT_EQ(s.GetTransportStreams()[0]->GetTransportDescriptorsLength(), 0xFF);
    ASSERT_EQ(s.GetTransportStreams()[0]->GetDescriptors().size(), 1u);

    // An entry has 6 bytes ahead of its descriptors, so up to 5 trailing bytes form none. A sixth
    // zero byte would complete an entry with an empty loop and break the count.
    for (int extra = 1; extra <= 5; ++extra) {
        SCOPED_TRACE(extra);
        CSectionBuilder b = this->Header().U16(0xF000).U16(0xF000).U16(0x0001).U16(0x0002).U16(0xF000);
        for (int i = 0; i < extra; ++i) b.U8(0x00);
        std::vector<uint8_t> bytes = b.Build();
        TypeParam partial(bytes.data());
        EXPECT_EQ(partial.GetTransportStreams().size(), 1u);
    }
}

TYPED_TEST(NetworkTableSection, SectionTooShortForItsLengthsReadsNothingOutside) {
    // Of section_length, 5 bytes are header and 4 are CRC_32, so 0 to 3 bytes remain where the two
    // loop lengths need 4. At 11 the first length fits and claims 0xFFF bytes that are not there.
    for (uint16_t length : {9, 10, 11, 12}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> bytes =
            ExactSection(this->Header().Bytes({0xFF, 0xFF, 0xFF, 0xFF}).ForceSectionLength(length).Build());
        TypeParam s(bytes.data());
        EXPECT_TRUE(s.GetTransportStreams().empty());
    }
}

TEST(NitSection, OtherNetworkDecodesLikeActual) {
    std::vector<uint8_t> actual =
        CSectionBuilder::Long(0x40, 0x0085).U16(0xF000).U16(0xF006).U16(1).U16(2).U16(0xF000).Build();
    // Only byte 0 differs, so both sections end in the same CRC_32 although it can match at most
    // one of them. The test therefore needs a decoder that does not reject a section for its
    // checksum.
    std::vector<uint8_t> other = actual;
    other[0] = 0x41;
    CNitSection a(actual.data());
    CNitSection o(other.data());
    EXPECT_EQ(o.GetTableId(), 0x41);
    EXPECT_EQ(o.GetTableIdExtension(), a.GetTableIdExtension());
    ASSERT_EQ(o.GetTransportStreams().size(), 1u);
    EXPECT_EQ(o.GetTransportStreams()[0]->GetOriginalNetworkId(), 2);
}

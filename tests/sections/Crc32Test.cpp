#include "sections/Crc32.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "sections/SectionBuilder.h"

// The table is a constant of the build.
static_assert(kCrc32Table[0] == 0x00000000u);
static_assert(kCrc32Table[1] == 0x04C11DB7u);
static_assert(kCrc32Table[128] == 0x690CE0EEu);
static_assert(kCrc32Table[255] == 0xB1F740B4u);

namespace {
uint32_t CrcOf(std::string_view text) {
    return ComputeCrc32(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::vector<uint8_t> SampleSection() {
    return CSectionBuilder::Long(0x42, 0x1234, 5, 1, 3)
        .U16(0x0085)
        .U8(0xFF)
        .U16(0x0101)
        .BeginLength()
        .Descriptor(0x48, {0x01, 0x03, 'B', 'B', 'C', 0x03, 'O', 'n', 'e'})
        .EndLength()
        .Build();
}
}  // namespace

TEST(Crc32, MatchesTheMpeg2CheckValue) {
    // The published check value of CRC-32/MPEG-2 over "123456789".
    EXPECT_EQ(CrcOf("123456789"), 0x0376E6E7u);
    EXPECT_EQ(ComputeCrc32(nullptr, 0), 0xFFFFFFFFu);
}

TEST(Crc32, UpdateRunsInPieces) {
    const std::string_view text = "123456789";
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    EXPECT_EQ(Crc32Update(Crc32Update(0xFFFFFFFFu, p, 4), p + 4, 5), 0x0376E6E7u);
}

TEST(CheckSectionCrc, AcceptsCorrectSectionsAndRealOnes) {
    std::vector<uint8_t> section = SampleSection();
    EXPECT_TRUE(CheckSectionCrc(section.data(), section.size()));

    // A PAT as broadcasters send it: programme 1 on PMT PID 0x1000.
    const std::vector<uint8_t> pat = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00,
                                      0x00, 0x01, 0xF0, 0x00, 0x2A, 0xB1, 0x04, 0xB2};
    EXPECT_TRUE(CheckSectionCrc(pat.data(), pat.size()));
}

TEST(CheckSectionCrc, EverySingleBitFlipIsCaught) {
    std::vector<uint8_t> section = SampleSection();
    for (size_t byte = 0; byte < section.size(); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<uint8_t> damaged = section;
            damaged[byte] ^= static_cast<uint8_t>(1u << bit);
            EXPECT_FALSE(CheckSectionCrc(damaged.data(), damaged.size())) << "byte " << byte << " bit " << bit;
        }
    }
}

TEST(CheckSectionCrc, RunsOverExactlyTheCountGiven) {
    std::vector<uint8_t> section = SampleSection();
    std::vector<uint8_t> padded = section;
    padded.push_back(0x47);  // (zero bytes after a zero remainder leave it zero)
    EXPECT_FALSE(CheckSectionCrc(padded.data(), padded.size()));
    EXPECT_TRUE(CheckSectionCrc(padded.data(), section.size()));
    EXPECT_FALSE(CheckSectionCrc(section.data(), section.size() - 1));
}

TEST(CheckSectionCrc, ZeroAndTinyCountsAreRefused) {
    const uint8_t zero[1] = {0x00};
    EXPECT_FALSE(CheckSectionCrc(zero, 0));
    EXPECT_FALSE(CheckSectionCrc(nullptr, 0));

    // Fewer than four bytes can never clear the register that starts at all ones: no one-
    // or two-byte input passes (a wrong initial register would let 00 or 00 00 through).
    for (unsigned a = 0; a < 0x100; ++a) {
        const uint8_t one[1] = {static_cast<uint8_t>(a)};
        ASSERT_FALSE(CheckSectionCrc(one, 1)) << a;
    }
    for (unsigned a = 0; a < 0x10000; ++a) {
        const uint8_t two[2] = {static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a)};
        ASSERT_FALSE(CheckSectionCrc(two, 2)) << a;
    }
}

TEST(CheckSectionCrc, ForcedCrcIsRefused) {
    std::vector<uint8_t> section = CSectionBuilder::Long(0x02, 1).U16(0xE100).U16(0xF000).ForceCrc(0).Build();
    EXPECT_FALSE(CheckSectionCrc(section.data(), section.size()));
}

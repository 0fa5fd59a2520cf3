// Slicing-by-8 and carry-less multiplication give the byte-wise table's register for
// every length, alignment and starting register, and the same verdict on real sections.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "sections/Crc32.h"
#include "sections/SectionFile.h"
#include "tests/support/TestData.h"

namespace {
// Bytewise is left out because it is the reference that these are compared with. A new path has to
// be added here and to NameOf, whose last branch names whatever the first two do not match.
const ECrc32Path kFastPaths[] = {ECrc32Path::Slicing8, ECrc32Path::Clmul, ECrc32Path::Clmul128};

const char* NameOf(ECrc32Path path) {
    return path == ECrc32Path::Slicing8 ? "slicing-by-8" : path == ECrc32Path::Clmul ? "clmul" : "clmul, 128-bit";
}

// The fixed seed makes a failure repeatable: the standard defines the output of mt19937 exactly,
// so the same bytes come back on each run.
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}
}  // namespace

TEST(Crc32FastPath, FastestPathIsOneThatTheProcessorHas) {
    EXPECT_TRUE(Crc32PathAvailable(Crc32FastestPath()));
    EXPECT_NE(Crc32FastestPath(), ECrc32Path::Bytewise);
    // Only a message, not a failure: the comparisons below still pass on such a machine, but there
    // they exercise slicing-by-8 under the clmul name.
    if (!Crc32PathAvailable(ECrc32Path::Clmul)) std::printf("no PCLMULQDQ here: clmul falls back to slicing-by-8\n");
}

TEST(Crc32FastPath, EveryLengthAndAlignmentMatchesTheTable) {
    // Room for every alignment within a cache line, before and after the bytes.
    const std::vector<uint8_t> pool = RandomBytes(300 + 128, 1);
    std::mt19937 random(2);
    for (size_t length = 0; length <= 300; ++length) {
        // Sixty-four successive offsets meet each alignment once, wherever the pool itself starts.
        // The furthest read ends at 63 + 300 = 363, within the pool's 428 bytes.
        for (size_t offset = 0; offset < 64; ++offset) {
            const uint8_t* data = pool.data() + offset;
            // Odd offsets start from a random register, as when continuing after earlier data;
            // even ones start from all ones, as a new CRC does.
            const uint32_t start = (offset & 1) != 0 ? static_cast<uint32_t>(random()) : 0xFFFFFFFFu;
            const uint32_t expected = Crc32UpdateBytewise(start, data, length);
            for (ECrc32Path path : kFastPaths)
                ASSERT_EQ(Crc32UpdateWith(path, start, data, length), expected)
                    << NameOf(path) << ", length " << length << ", offset " << offset;
            // The default entry point chooses its own path, so it is checked as well as the named
            // ones.
            ASSERT_EQ(Crc32Update(start, data, length), expected) << "length " << length << ", offset " << offset;
        }
    }
}

TEST(Crc32FastPath, LargeBuffersMatchTheTable) {
    // The first length is a whole number of 64-byte blocks; the others leave tails of 13 and 5
    // bytes. The seven spare bytes below leave room for the largest offset.
    for (size_t length : {4096u, 65536u + 13u, 1048576u + 5u}) {
        const std::vector<uint8_t> bytes = RandomBytes(length + 7, static_cast<uint32_t>(length));
        for (size_t offset : {0u, 3u, 7u}) {
            const uint32_t expected = Crc32UpdateBytewise(0xFFFFFFFFu, bytes.data() + offset, length);
            for (ECrc32Path path : kFastPaths)
                EXPECT_EQ(Crc32UpdateWith(path, 0xFFFFFFFFu, bytes.data() + offset, length), expected)
                    << NameOf(path) << ", length " << length << ", offset " << offset;
        }
    }
}

TEST(Crc32FastPath, PiecesGiveTheWholeRegister) {
    const std::vector<uint8_t> bytes = RandomBytes(1000, 3);
    const uint32_t whole = Crc32UpdateBytewise(0xFFFFFFFFu, bytes.data(), bytes.size());
    for (ECrc32Path path : kFastPaths)
        for (size_t cut : {0u, 1u, 15u, 64u, 65u, 500u, 999u, 1000u}) {
            // The register goes into the second call just as the first returned it, so an update
            // must not apply any final step. Cuts at 0 and 1000 make one of the pieces empty,
            // which must leave the register unchanged.
            const uint32_t head = Crc32UpdateWith(path, 0xFFFFFFFFu, bytes.data(), cut);
            EXPECT_EQ(Crc32UpdateWith(path, head, bytes.data() + cut, bytes.size() - cut), whole)
                << NameOf(path) << ", cut at " << cut;
        }
}

TEST(Crc32FastPath, RealSectionsGetTheSameVerdictOnEveryPath) {
    // Has to come before the loop, because directory_iterator throws if the directory does not
    // exist.
    REQUIRE_TEST_DATA("sections");
    size_t checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TestDataPath("sections"))) {
        CSectionFile file;
        std::string error;
        ASSERT_TRUE(file.Load(entry.path().string(), error)) << error;
        for (size_t i = 0; i < file.GetSections().size(); ++i) {
            const uint8_t* section = file.SectionData(i);
            const size_t length = file.GetSections()[i].length;
            const uint32_t expected = Crc32UpdateBytewise(0xFFFFFFFFu, section, length);
            const bool valid = CheckSectionCrcWith(ECrc32Path::Bytewise, section, length);
            // Every long section of these files carries a CRC_32 that holds.
            if ((section[1] & 0x80) != 0) {
                EXPECT_TRUE(valid) << entry.path().filename() << " #" << i;
            }
            for (ECrc32Path path : kFastPaths) {
                // The register is compared as well as the verdict: two paths could both refuse a
                // section while holding different wrong values.
                EXPECT_EQ(Crc32UpdateWith(path, 0xFFFFFFFFu, section, length), expected)
                    << NameOf(path) << ", " << entry.path().filename() << " #" << i;
                EXPECT_EQ(CheckSectionCrcWith(path, section, length), valid);
            }
            EXPECT_EQ(CheckSectionCrc(section, length), valid);
            ++checked;
        }
    }
    // Without this, an empty directory would pass with nothing compared.
    EXPECT_GT(checked, 300u);
}

TEST(Crc32FastPath, ZeroBytesIsNeverAValidSection) {
    // C++ has no arrays of length zero, so one unused byte supplies a non-null pointer. The
    // refusal must then come from the count, not from a null check.
    const uint8_t none[1] = {0};
    for (ECrc32Path path : {ECrc32Path::Bytewise, ECrc32Path::Slicing8, ECrc32Path::Clmul, ECrc32Path::Clmul128})
        EXPECT_FALSE(CheckSectionCrcWith(path, none, 0));
}

/*
 * Checks how a byte stream of back-to-back sections is split into spans, from sections built in
 * memory and from recorded files. CSectionFile takes its bytes through Load, from a path, or
 * through Parse, from a vector with a name for reports; both leave the spans in GetSections and a
 * text in GetDamage that is empty when the split reached the end. Damage is not a failure to load:
 * the sections before the fault stay, and Load returns false only in the tests where the path
 * cannot be read as a file. The built PAT, TDT and PMT serve as known good input, cut or extended
 * to make each fault.
 */
#include "sections/SectionFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sections/Crc32.h"
#include "sections/SectionBuilder.h"
#include "tests/support/TestData.h"

namespace {
const std::vector<uint8_t> kPat = CSectionBuilder::Long(0x00, 1).U16(1).Pid(0x100).Build();
const std::vector<uint8_t> kTdt = CSectionBuilder::Short(0x70).Bytes({0xE0, 0x8B, 0x12, 0x34, 0x56}).Build();
// Both length fields enclose nothing, so the PMT has no program descriptors and its single stream
// has no descriptors either.
const std::vector<uint8_t> kPmt =
    CSectionBuilder::Long(0x02, 1).Pid(0x101).BeginLength().EndLength().U8(0x02).Pid(0x101).BeginLength().EndLength().Build();

// Byte 0 of a section is its table_id. Only ids that occur get an entry, so the keys are also the
// set of tables in the file.
std::map<int, int> CountByTableId(const CSectionFile& file) {
    std::map<int, int> counts;
    for (size_t i = 0; i < file.GetSections().size(); ++i) ++counts[file.SectionData(i)[0]];
    return counts;
}

struct SDataFile {
    const char* name;
    std::set<int> tableIds;     // the tables the file holds
    std::map<int, int> counts;  // table_id -> sections, where the file's mix is known
    size_t sections;            // 0 where not known
};

// Where the mix is known in full, the counts add up to the total: 1 + 1 + 18 + 3 + 71 + 4 + 37 =
// 135 for the first file. A partial mix goes with a total of 0, which turns the total check off.
const SDataFile kDataFiles[] = {
    {"dvb-sdt-other-bat-eit.bin",
     {0x00, 0x01, 0x02, 0x42, 0x46, 0x4A, 0x4E},
     {{0x00, 1}, {0x01, 1}, {0x02, 18}, {0x42, 3}, {0x46, 71}, {0x4A, 4}, {0x4E, 37}},
     135},
    {"dvb-eit-schedule.bin", {0x00, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x60}, {{0x00, 1}}, 0},
    {"dvb-sit.bin", {0x7F}, {{0x7F, 30}}, 30},
    {"ca-message.bin", {0x80, 0x81}, {{0x80, 1}, {0x81, 1}}, 2},
    {"atsc-mgt-tvct-stt.bin", {0x00, 0x02, 0xC7, 0xC8, 0xCD}, {{0x00, 1}, {0xC7, 1}}, 0},
    {"atsc-eit.bin", {0xCB}, {{0xCB, 16}}, 16},
    {"atsc-rrt.bin", {0xCA}, {{0xCA, 1}}, 1},
};
}  // namespace

// Every shared section file splits into whole sections that cover it, and every section
// that carries a CRC_32 checks (a wrong split would not).
TEST(SectionFile, SharedFilesSplitIntoCheckedSections) {
    REQUIRE_TEST_DATA("sections");
    for (const SDataFile& f : kDataFiles) {
        SCOPED_TRACE(f.name);
        const std::string path = TestDataPath(std::string("sections/") + f.name).string();
        CSectionFile file;
        std::string error;
        ASSERT_TRUE(file.Load(path, error)) << error;
        EXPECT_EQ(file.GetDamage(), "");
        ASSERT_FALSE(file.GetSections().empty());
        EXPECT_EQ(file.GetBytes().size(), std::filesystem::file_size(path));

        // The offset where the next section has to start. Comparing it with each span, and with
        // the file size after the loop, proves that the sections leave no gap, overlap or tail.
        size_t next = 0;
        for (size_t i = 0; i < file.GetSections().size(); ++i) {
            const SSectionSpan& span = file.GetSections()[i];
            EXPECT_EQ(span.offset, next);
            next = span.offset + span.length;
            const uint8_t* p = file.SectionData(i);
            const bool longForm = (p[1] & 0x80) != 0;
            // The top bit of byte 1 is section_syntax_indicator, and long sections end in a
            // CRC_32. The DVB time offset table, 0x73, has one although it is short form, so it is
            // named apart.
            if (longForm || p[0] == 0x73) {
                EXPECT_TRUE(CheckSectionCrc(p, span.length)) << "section " << i << " at offset " << span.offset;
            }
        }
        EXPECT_EQ(next, file.GetBytes().size());
        if (f.sections) {
            EXPECT_EQ(file.GetSections().size(), f.sections);
        }
        const std::map<int, int> counts = CountByTableId(file);
        std::set<int> ids;
        for (const auto& [id, n] : counts) ids.insert(id);
        EXPECT_EQ(ids, f.tableIds);
        // The map is const, so at is used; for an id the file lacks it throws, which fails the
        // test.
        for (const auto& [id, n] : f.counts) EXPECT_EQ(counts.at(id), n) << "table_id " << id;
    }
}

TEST(SectionFile, SplitsBuiltSectionsBackToBack) {
    CSectionFile file;
    file.Parse(Concatenate({kPat, kTdt, kPmt}), "built");
    EXPECT_EQ(file.GetDamage(), "");
    ASSERT_EQ(file.GetSections().size(), 3u);
    EXPECT_EQ(file.GetSections()[1].offset, kPat.size());
    EXPECT_EQ(file.GetSections()[1].length, kTdt.size());
    EXPECT_EQ(file.GetSections()[2].offset, kPat.size() + kTdt.size());
    EXPECT_EQ(file.GetSections()[2].length, kPmt.size());
    EXPECT_EQ(file.SectionData(2)[0], 0x02);

    // Parsing nothing with the same object must drop the three sections from before, and empty
    // input is not damage.
    file.Parse({}, "empty");
    EXPECT_TRUE(file.GetSections().empty());
    EXPECT_EQ(file.GetDamage(), "");
}

// A damaged file keeps the sections before the fault, and the report names the file,
// the byte offset of the bad section and what is wrong with it.
TEST(SectionFile, DamageNamesFileAndOffset) {
    const std::vector<uint8_t> good = Concatenate({kPat, kTdt});
    // The PMT loses its last byte while its section_length still counts it, so it is one byte
    // short.
    std::vector<uint8_t> cutSection = Concatenate({good, kPmt});
    cutSection.pop_back();
    struct SCase {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t kept;
        size_t offset;
        const char* fault;
    };
    // In the fourth case the low 12 bits of 0xBF 0xFF give 0xFFF = 4095, so the section would need
    // 3 + 4095 bytes where 4 remain.
    const SCase cases[] = {
        {"header of 1 byte", Concatenate({good, {0x02}}), 2, good.size(), "truncated section"},
        {"header of 2 bytes", Concatenate({good, {0x02, 0xB0}}), 2, good.size(), "truncated section"},
        {"section cut short", cutSection, 2, good.size(), "truncated section"},
        {"length past the end", Concatenate({kPat, {0x42, 0xBF, 0xFF, 0x00}}), 1, kPat.size(), "section_length 4095"},
        {"0xFF stuffing after sections", Concatenate({good, {0xFF, 0xFF, 0xFF}}), 2, good.size(), "0xFF"},
        {"0xFF stuffing at the start", {0xFF, 0x00, 0x00}, 0, 0, "0xFF"},
    };
    CSectionFile file;  // reused: a parse forgets the previous one
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        file.Parse(c.bytes, "damaged.bin");
        EXPECT_EQ(file.GetSections().size(), c.kept);
        const std::string& damage = file.GetDamage();
        EXPECT_EQ(damage.rfind("damaged.bin: ", 0), 0u) << damage;
        // The space after the number keeps offset 16 from matching a report of offset 160.
        EXPECT_NE(damage.find("offset " + std::to_string(c.offset) + " "), std::string::npos) << damage;
        EXPECT_NE(damage.find(c.fault), std::string::npos) << damage;
    }
    file.Parse(good, "good.bin");
    EXPECT_EQ(file.GetSections().size(), 2u);
    EXPECT_EQ(file.GetDamage(), "");
}

TEST(SectionFile, DamagedRealFileKeepsTheSectionsBeforeTheFault) {
    REQUIRE_TEST_DATA("sections/dvb-sit.bin");
    const std::string path = TestDataPath("sections/dvb-sit.bin").string();
    CSectionFile whole;
    std::string error;
    ASSERT_TRUE(whole.Load(path, error)) << error;
    ASSERT_GT(whole.GetSections().size(), 5u);
    // Index 5 counts from zero, so exactly five whole sections, 0 to 4, lie before it. Cutting
    // halfway through this one must keep those five.
    const SSectionSpan fifth = whole.GetSections()[5];

    std::vector<uint8_t> bytes = whole.GetBytes();
    bytes.resize(fifth.offset + fifth.length / 2);
    CSectionFile cut;
    cut.Parse(bytes, path);
    EXPECT_EQ(cut.GetSections().size(), 5u);
    EXPECT_NE(cut.GetDamage().find(path + ": truncated section at offset " + std::to_string(fifth.offset)),
              std::string::npos)
        << cut.GetDamage();
}

TEST(SectionFile, LoadReportsFilesItCannotRead) {
    const std::filesystem::path dir = TestTempDir() / "kestrival-section-file-test";
    std::filesystem::create_directories(dir);
    CSectionFile file;
    std::string error;

    const std::string missing = (dir / "missing.bin").string();
    EXPECT_FALSE(file.Load(missing, error));
    EXPECT_EQ(error.rfind(missing + ": ", 0), 0u) << error;

    error.clear();
    EXPECT_FALSE(file.Load(dir.string(), error));  // a folder, not a file: no throw, no empty success
    EXPECT_EQ(error.rfind(dir.string() + ": ", 0), 0u) << error;

    // A file that reads but is damaged loads; the damage names its path.
    const std::string damaged = (dir / "damaged.bin").string();
    {
        std::vector<uint8_t> bytes = Concatenate({kPat, {0x70, 0x70}});
        // Binary mode keeps the bytes unchanged on every platform. The enclosing block closes the
        // stream, so the data is on file before Load reads it.
        std::ofstream out(damaged, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    error.clear();
    ASSERT_TRUE(file.Load(damaged, error)) << error;
    EXPECT_EQ(file.GetSections().size(), 1u);
    EXPECT_NE(file.GetDamage().find(damaged + ": truncated section at offset " + std::to_string(kPat.size())),
              std::string::npos)
        << file.GetDamage();
    std::filesystem::remove_all(dir);
}

// The file source: format detection and the failures that Load reports, progress, and
// stopping a run half-way.

#include "platform/runtime/FileSource.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/base/ComRuntime.h"
#include "platform/runtime/TsPacketiser.h"
#include "sections/SectionBuilder.h"
#include "tests/platform/runtime/DemuxTestSupport.h"

using namespace demux_test;

namespace {

Bytes SomeSections() {
    return Concatenate({CSectionBuilder::Long(0x00, 1).U16(1).Pid(0x100).Build(),
                        CSectionBuilder::Long(0x42, 2).Text("service").Build()});
}

Bytes SomePackets(size_t count) {
    std::vector<Bytes> sections;
    for (uint16_t i = 0; i < count / 3; ++i) sections.push_back(CSectionBuilder::Long(0x42, i).Bytes(Bytes(400, 7)).Build());
    CTsPacketiser packetiser(0x0011);
    Bytes out;
    packetiser.AddSections(sections, out);
    return out;
}

struct SLoad {
    HRESULT hr;
    std::string text;
    GUID subtype = GUID_NULL;
};

SLoad LoadFile(const std::filesystem::path& path, const AM_MEDIA_TYPE* pmt = nullptr) {
    TRef<IBaseFilter> source;
    CreateFileSource(&source);
    TRef<IFileSourceFilter> load(Query<IFileSourceFilter>(source.Get(), IID_IFileSourceFilter));
    TRef<IFileSourceInfo> info(Query<IFileSourceInfo>(source.Get(), IID_IFileSourceInfo));
    SLoad result{load->Load(Wide(path).c_str(), pmt), {}};
    char text[512];
    info->GetErrorText(text, sizeof text);
    result.text = text;
    LPOLESTR name = nullptr;
    AM_MEDIA_TYPE mt{};
    if (load->GetCurFile(&name, &mt) == S_OK) {
        EXPECT_EQ(std::wstring(name), Wide(path));
        EXPECT_EQ(mt.majortype, MEDIATYPE_Stream);
        result.subtype = mt.subtype;
        CoTaskMemFree(name);
        FreeMediaType(mt);
    }
    return result;
}

class FileSourceTest : public ::testing::Test {
protected:
    CTempDir m_dir;
};

TEST_F(FileSourceTest, LoadFindsTheFormat) {
    const Bytes packets = SomePackets(30);
    Bytes garbageFirst(5000, 0x00);
    garbageFirst.insert(garbageFirst.end(), packets.begin(), packets.end());
    Bytes damagedTail = SomeSections();  // a PAT whose CRC holds comes first
    damagedTail.resize(damagedTail.size() - 3);
    Bytes longFile;
    while (longFile.size() < 5 * 1024 * 1024) {  // longer than what Load reads of it
        const Bytes s = SomeSections();
        longFile.insert(longFile.end(), s.begin(), s.end());
    }
    const struct {
        const char* name;
        Bytes bytes;
        GUID subtype;
    } cases[] = {
        {"188", packets, MEDIASUBTYPE_MPEG2_TRANSPORT},
        {"192", WrapTsPackets(packets, 192), MEDIASUBTYPE_MPEG2_TRANSPORT},
        {"204", WrapTsPackets(packets, 204), MEDIASUBTYPE_MPEG2_TRANSPORT},
        {"garbage first", garbageFirst, MEDIASUBTYPE_MPEG2_TRANSPORT},
        {"sections", SomeSections(), MEDIASUBTYPE_SectionFile},
        {"sections, damaged tail", damagedTail, MEDIASUBTYPE_SectionFile},
        {"long section file", longFile, MEDIASUBTYPE_SectionFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SLoad result = LoadFile(m_dir.Write("in", c.bytes));
        EXPECT_EQ(result.hr, S_OK) << result.text;
        EXPECT_EQ(result.subtype, c.subtype);
        EXPECT_EQ(result.text, "");
    }
}

TEST_F(FileSourceTest, LoadFailuresSayWhatIsWrong) {
    // A short first section proves nothing: the damage after it decides.
    Bytes truncated = Concatenate({CSectionBuilder::Short(0x70).U16(0xC079).U24(0x123456).Build(),
                                   CSectionBuilder::Long(0x42, 2).Text("service").Build()});
    truncated.resize(truncated.size() - 3);
    const std::string text(3000, 'x');
    const struct {
        const char* name;
        std::filesystem::path path;
        HRESULT hr;
        const char* says;
    } cases[] = {
        {"missing", m_dir.Path() / "missing.ts", E_FILE_NOT_FOUND, "No such file"},
        {"missing folder", m_dir.Path() / "no" / "file.ts", E_FILE_NOT_FOUND, "No such file"},
        {"folder", m_dir.Path(), E_READ_FAULT, "is a directory"},
        {"empty", m_dir.Write("empty", {}), VFW_E_UNKNOWN_FILE_TYPE, "empty"},
        {"text", m_dir.Write("text", Bytes(text.begin(), text.end())), VFW_E_UNKNOWN_FILE_TYPE,
         "neither a transport stream nor a section file"},
        {"truncated sections", m_dir.Write("cut", truncated), VFW_E_UNKNOWN_FILE_TYPE, "truncated section"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SLoad result = LoadFile(c.path);
        EXPECT_EQ(result.hr, c.hr);
        EXPECT_NE(result.text.find(c.path.string()), std::string::npos) << result.text;
        EXPECT_NE(result.text.find(c.says), std::string::npos) << result.text;
        EXPECT_EQ(result.subtype, GUID_NULL);  // nothing loaded
    }
}

TEST_F(FileSourceTest, UnreadableFileIsRefused) {
    const std::filesystem::path path = m_dir.Write("locked.ts", SomePackets(9));
    std::filesystem::permissions(path, std::filesystem::perms::none);
    if (::access(path.c_str(), R_OK) == 0) GTEST_SKIP() << "running with rights that read any file";
    const SLoad result = LoadFile(path);
    EXPECT_EQ(result.hr, E_ACCESSDENIED);
    EXPECT_NE(result.text.find("locked.ts"), std::string::npos);
}

TEST_F(FileSourceTest, AGivenTypeIsTakenAsItIs) {
    const std::filesystem::path path = m_dir.Write("in", SomeSections());
    CMediaType ts = MakeType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT);
    EXPECT_EQ(LoadFile(path, &ts).subtype, MEDIASUBTYPE_MPEG2_TRANSPORT);
    CMediaType video = MakeType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
    EXPECT_EQ(LoadFile(path, &video).hr, VFW_E_TYPE_NOT_ACCEPTED);
}

TEST_F(FileSourceTest, ProgressReachesTheSizeAndAStoppedRunStartsAgainFromTheBeginning) {
    const Bytes packets = SomePackets(6000);  // about 1.1 MB: many chunks
    const std::filesystem::path path = m_dir.Write("big.ts", packets);
    CDemuxGraph g;
    ASSERT_EQ(g.Open(path), S_OK);
    ASSERT_EQ(g.MapPsi({0x0011}), S_OK);
    TRef<IFileSourceInfo> info(Query<IFileSourceInfo>(g.source.Get(), IID_IFileSourceInfo));

    // Stopped at once: the thread ends and is joined.
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_EQ(g.control->Stop(), S_OK);
    const size_t partial = g.sink->Pin()->Received().size();

    ASSERT_TRUE(g.RunToCompletion());
    uint64_t read = 0, total = 0;
    ASSERT_EQ(info->GetProgress(&read, &total), S_OK);
    EXPECT_EQ(total, packets.size());
    EXPECT_EQ(read, packets.size());
    EXPECT_EQ(g.sink->Pin()->Received().size() - partial, 2000u);  // the whole file once more
    EXPECT_EQ(g.Statistics().sectionsDelivered, 2000u);            // counted for this run
}

// A file larger than the part of it that is mapped at a time: the sections that cross from
// one mapped part into the next arrive whole and in order.
TEST_F(FileSourceTest, SectionsAcrossTheJointsOfTheMappedPartsArriveWhole) {
    std::vector<Bytes> sections;
    for (uint32_t i = 0; i < 24000; ++i)
        sections.push_back(CSectionBuilder::Long(0x42, static_cast<uint16_t>(i)).Bytes(Bytes(400 + i % 7, static_cast<uint8_t>(i))).Build());
    CTsPacketiser packetiser(0x0011);
    Bytes packets;
    packetiser.AddSections(sections, packets);
    ASSERT_GT(packets.size(), 9u << 20);
    const std::filesystem::path path = m_dir.Write("joints.ts", packets);
    CDemuxGraph g;
    ASSERT_EQ(g.Open(path), S_OK);
    ASSERT_EQ(g.MapPsi({0x0011}), S_OK);
    ASSERT_TRUE(g.RunToCompletion());
    const auto& received = g.sink->Pin()->Received();
    ASSERT_EQ(received.size(), sections.size());
    for (size_t i = 0; i < sections.size(); ++i) ASSERT_EQ(received[i], sections[i]) << "section " << i;
}

// Another program cuts the file short while it is read: the source notices before it hands
// on mapped bytes past the new end (which would end the process) and the run ends.
TEST_F(FileSourceTest, AFileCutShortWhileItIsReadEndsTheRun) {
    const Bytes packets = SomePackets(18000);  // about 3.4 MB: several mapped samples
    const std::filesystem::path path = m_dir.Write("cut.ts", packets);
    CDemuxGraph g;
    ASSERT_EQ(g.Open(path), S_OK);
    ASSERT_EQ(g.MapPsi({0x0011}), S_OK);
    bool cut = false;
    g.sink->Pin()->m_onSection = [&](const Bytes&) {
        if (!cut) std::filesystem::resize_file(path, 100 * 1024);
        cut = true;
    };
    ASSERT_TRUE(g.RunToCompletion());
    EXPECT_TRUE(cut);
    const size_t received = g.sink->Pin()->Received().size();
    EXPECT_GT(received, 0u);
    EXPECT_LT(received, 6000u);
}

}  // namespace

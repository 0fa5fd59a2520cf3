// The file source: format detection and the failures that Load reports, progress,
// stopping a run half-way, a file cut short while it is read, the packet limit, and names
// that are no UTF-8.

#include "platform/runtime/FileSource.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/ComRuntime.h"
#include "platform/runtime/TsPacketiser.h"
#include "platform/runtime/WideText.h"
#include "sections/SectionBuilder.h"
#include "tests/platform/runtime/DemuxTestSupport.h"

using namespace demux_test;

namespace {

// Writes generated inputs to a temporary folder and opens them at three depths: LoadFile only
// loads a file, CDemuxGraph runs the file through the demultiplexer, and SSourceAndSink puts a
// test pin right behind the source so that a test meets the raw samples. The source and the file's
// bytes have to be in place before a run starts. Where a test cuts its file, a callback does it in
// the middle of the delivery, and RunForEvents then collects the events and stops the graph. The
// counters and buffers that such a callback fills are compared only after that stop.
Bytes SomeSections() {
    return Concatenate({CSectionBuilder::Long(0x00, 1).U16(1).Pid(0x100).Build(),
                        CSectionBuilder::Long(0x42, 2).Text("service").Build()});
}

// Makes count / 3 sections, since each one takes three packets: 8 header bytes, 400 of body and 4
// of CRC are 412, more than the 368 that two 184-byte payloads hold. SomePackets(6000) thus
// carries 2000 sections, and the tests count on that ratio. The index has 16 bits, so count / 3
// must not exceed 65535; a count below 3 makes no section.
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
    // Stays GUID_NULL unless GetCurFile succeeds, which is how the tests see that nothing was
    // loaded.
    GUID subtype = GUID_NULL;
};

// Loads the path into a source made for this one call, so nothing carries over from an earlier
// case. A null pmt leaves it to Load to find the format. The error text is fetched whether or not
// Load succeeded.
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
    // Success hands over a name and a media type that the caller has to free, so both are released
    // here once the name is compared with the one given and the subtype is copied out.
    if (load->GetCurFile(&name, &mt) == S_OK) {
        EXPECT_EQ(std::wstring(name), Wide(path));
        EXPECT_EQ(mt.majortype, MEDIATYPE_Stream);
        result.subtype = mt.subtype;
        CoTaskMemFree(name);
        FreeMediaType(mt);
    }
    return result;
}

// GoogleTest builds a new fixture object for each test, so m_dir is made anew each time and goes
// when the test ends.
class FileSourceTest : public ::testing::Test {
protected:
    CTempDir m_dir;
};

// The buffer starts as an empty string, so a call that writes nothing into it yields an empty text
// and not stray bytes.
std::string ErrorText(IBaseFilter* pSource) {
    TRef<IFileSourceInfo> info(Query<IFileSourceInfo>(pSource, IID_IFileSourceInfo));
    char text[512] = "";
    info->GetErrorText(text, sizeof text);
    return text;
}

// Runs the graph until EC_COMPLETE (or a timeout) and stops it; the event codes that came.
std::vector<LONG> RunForEvents(IMediaControl* pControl, IMediaEvent* pEvents, int timeoutMs = 20000) {
    std::vector<LONG> codes;
    // A graph that does not start gives an empty list at once, so the caller's checks for event
    // codes fail without waiting for the timeout.
    if (pControl->Run() != S_OK) return codes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Reading ends at the first EC_COMPLETE, so a test that also looks for EC_ERRORABORT finds it
    // only if it was raised before the completion.
    while (std::find(codes.begin(), codes.end(), EC_COMPLETE) == codes.end() &&
           std::chrono::steady_clock::now() < deadline) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // Waits at most 100 ms at a time, so the deadline is looked at again even when no event
        // comes. Without an event there are no parameters to free.
        if (pEvents->GetEvent(&code, &p1, &p2, 100) != S_OK) continue;
        pEvents->FreeEventParams(code, p1, p2);
        codes.push_back(code);
    }
    // Stops the graph after a timeout as well, so callers read what their callbacks gathered when
    // the run is over.
    pControl->Stop();
    return codes;
}

bool Has(const std::vector<LONG>& codes, LONG code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); }

inline constexpr CLSID CLSID_HoldingSink = MakeGuid("{6F1D2C3B-8A4E-4B7C-9D10-2E3F4A5B6C02}");

// A sink right on the file source's output: the test's code sees each sample in Receive
// and may keep it.
class CHoldingSinkPin final : public CRenderedInputPin {
public:
    CHoldingSinkPin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr)
        : CRenderedInputPin("holding sink input", pFilter, pLock, phr, L"Input") {}
    HRESULT CheckMediaType(const CMediaType* pmt) override {
        // Looks at the major type alone, so the pin connects whatever subtype Load found.
        return *pmt->Type() == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    STDMETHODIMP Receive(IMediaSample* pSample) override {
        // The base class decides first: a sample it refuses, for instance while the pin is
        // flushing, does not reach the callback. The callback runs inside this call, on the
        // delivering thread, so the source cannot go on before it returns.
        const HRESULT hr = CBaseInputPin::Receive(pSample);
        if (hr == S_OK && m_onSample) m_onSample(pSample);
        return hr;
    }
    std::function<void(IMediaSample*)> m_onSample;  // set before the graph runs
};

class CHoldingSink final : public CBaseFilter {
public:
    // The object starts with no reference; the AddRef gives the caller the one it owns, and
    // SSourceAndSink passes that on to its TRef through Attach.
    static CHoldingSink* Create() {
        HRESULT hr = S_OK;
        auto* pSink = new CHoldingSink(&hr);
        pSink->AddRef();
        return pSink;
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    CHoldingSinkPin m_pin;

private:
    explicit CHoldingSink(HRESULT* phr)
        : CBaseFilter("holding sink", nullptr, &m_lock, CLSID_HoldingSink), m_pin(this, &m_lock, phr) {}
    CCritSec m_lock;
};

// File source -> holding sink.
struct SSourceAndSink {
    // Builds the graph, loads the file and only then finds the output and connects it, so the
    // object is ready to run when the constructor returns. The checks are EXPECT because
    // GoogleTest's ASSERT macros return from the function and cannot be used in a constructor.
    explicit SSourceAndSink(const std::filesystem::path& path) {
        EXPECT_EQ(CreateFilterGraph(&graph), S_OK);
        control.Attach(Query<IMediaControl>(graph.Get(), IID_IMediaControl));
        events.Attach(Query<IMediaEvent>(graph.Get(), IID_IMediaEvent));
        EXPECT_EQ(CreateFileSource(&source), S_OK);
        sink.Attach(CHoldingSink::Create());
        graph->AddFilter(source.Get(), L"File Source");
        graph->AddFilter(sink.Get(), L"Holding Sink");
        TRef<IFileSourceFilter> load(Query<IFileSourceFilter>(source.Get(), IID_IFileSourceFilter));
        EXPECT_EQ(load->Load(Wide(path).c_str(), nullptr), S_OK);
        TRef<IPin> out;
        source->FindPin(L"Output", &out);
        EXPECT_EQ(graph->Connect(out.Get(), static_cast<IPin*>(&sink->m_pin)), S_OK);
    }
    TRef<IGraphBuilder> graph;
    TRef<IMediaControl> control;
    TRef<IMediaEvent> events;
    TRef<IBaseFilter> source;
    TRef<CHoldingSink> sink;
};

TEST_F(FileSourceTest, LoadFindsTheFormat) {
    const Bytes packets = SomePackets(30);
    // 5000 is no multiple of 188 (26 * 188 = 4888, 112 over), so the first packet lies off the
    // grid counted from the start of the file and its offset has to be found.
    Bytes garbageFirst(5000, 0x00);
    garbageFirst.insert(garbageFirst.end(), packets.begin(), packets.end());
    Bytes damagedTail = SomeSections();  // a PAT whose CRC holds comes first
    // Takes three of the last section's four CRC bytes, so its section_length asks for more than
    // the file still holds. The load succeeds all the same.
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
        // The cases share one file name; each overwrites the file of the one before, whose source
        // is already released.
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
    // The same damage as in the format test, but here the section in front is a short one, and the
    // file is refused.
    truncated.resize(truncated.size() - 3);
    const std::string text(3000, 'x');
    // The files are written while this table is built, before the first case runs, so each needs a
    // name of its own.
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
        // Whatever the failure, the message has to name the full path, and the next check looks
        // for the reason in it.
        EXPECT_NE(result.text.find(c.path.string()), std::string::npos) << result.text;
        EXPECT_NE(result.text.find(c.says), std::string::npos) << result.text;
        EXPECT_EQ(result.subtype, GUID_NULL);  // nothing loaded
    }
}

TEST_F(FileSourceTest, UnreadableFileIsRefused) {
    const std::filesystem::path path = m_dir.Write("locked.ts", SomePackets(9));
    std::filesystem::permissions(path, std::filesystem::perms::none);
    // Removing the permissions does not stop a privileged user such as root, who would load the
    // file without error, so the test is skipped there.
    if (::access(path.c_str(), R_OK) == 0) GTEST_SKIP() << "running with rights that read any file";
    const SLoad result = LoadFile(path);
    EXPECT_EQ(result.hr, E_ACCESSDENIED);
    EXPECT_NE(result.text.find("locked.ts"), std::string::npos);
}

TEST_F(FileSourceTest, AGivenTypeIsTakenAsItIs) {
    const std::filesystem::path path = m_dir.Write("in", SomeSections());
    CMediaType ts = MakeType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT);
    // The file holds sections, yet the transport stream subtype comes back: a given type replaces
    // the detection and is not checked against the content.
    EXPECT_EQ(LoadFile(path, &ts).subtype, MEDIASUBTYPE_MPEG2_TRANSPORT);
    CMediaType video = MakeType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
    // Only the major type is at fault here; the type has to be a stream.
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
    // How far the first run got depends on timing and may be nothing. The sink keeps its sections
    // from run to run, so this count is taken off later: with 40 here, the total after the second
    // run must be 2040.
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
    // The number, the length (400 to 406 body bytes) and the fill byte change with i, so a section
    // that is lost, repeated or out of place shows up in the comparison. 24000 stays below 65536,
    // so no number comes twice.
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
    // The sizes are asserted first, because the loop below indexes both lists with the same i.
    ASSERT_EQ(received.size(), sections.size());
    for (size_t i = 0; i < sections.size(); ++i) ASSERT_EQ(received[i], sections[i]) << "section " << i;
}

// Another program cuts the file short while the demultiplexer reads a mapped sample: the
// read past the new end finds zeros instead of ending the process, and the run ends with
// the error.
TEST_F(FileSourceTest, AFileCutShortWhileItIsReadEndsTheRun) {
    const Bytes packets = SomePackets(18000);  // about 3.4 MB: several mapped samples
    const std::filesystem::path path = m_dir.Write("cut.ts", packets);
    CDemuxGraph g;
    ASSERT_EQ(g.Open(path), S_OK);
    ASSERT_EQ(g.MapPsi({0x0011}), S_OK);
    bool cut = false;
    // Runs during delivery, at the first section to arrive, when most of the file is still unread.
    // The flag makes it cut once, and the locals it refers to outlive the run.
    g.sink->Pin()->m_onSection = [&](const Bytes&) {
        if (!cut) std::filesystem::resize_file(path, 100 * 1024);
        cut = true;
    };
    const std::vector<LONG> codes = RunForEvents(g.control.Get(), g.events.Get());
    EXPECT_TRUE(Has(codes, EC_COMPLETE));
    EXPECT_TRUE(Has(codes, EC_ERRORABORT));
    EXPECT_EQ(ErrorText(g.source.Get()), path.string() + ": the file was cut short at byte 102400");
    const size_t received = g.sink->Pin()->Received().size();
    // At least one section is certain, as its arrival triggers the cut. The whole file would give
    // 18000 / 3 = 6000.
    EXPECT_GT(received, 0u);
    EXPECT_LT(received, 6000u);
}

// The cut lands while a sample is held downstream, or between samples, or under the
// paced reads: each run ends with the error that names the file and its size now, and a
// held sample reads as zeros past the cut.
TEST_F(FileSourceTest, ACutUnderAHeldSampleOrBetweenSamplesEndsTheRunWithTheError) {
    const Bytes packets = SomePackets(18000);
    const struct {
        const char* name;
        int cutAtSample;      // in the Receive of this sample (from 1)...
        uint64_t cutTo;       // ...the file is cut to this size
        bool touchHeld;       // and the first sample, held since it came, is read
        bool paced;
        // The source delivers 1 MiB at a time when it is not paced. Cut to 1.5 MiB during the
        // first sample, the file can no longer fill the second, so the count stays 1. With -1 the
        // count is not checked.
        int samples;          // how many samples the source delivered
    } cases[] = {
        {"held sample read after the cut", 2, 4096, true, false, 2},
        {"cut seen before the next sample", 1, 1536 * 1024, false, false, 1},
        {"paced reads end early", 1, 100000, false, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written whole again for each case, since the case before left the file cut.
        const std::filesystem::path path = m_dir.Write("held.ts", packets);
        SSourceAndSink g(path);
        if (c.paced) {
            TRef<IFileSourcePacing> pacing(Query<IFileSourcePacing>(g.source.Get(), IID_IFileSourcePacing));
            SFileSourcePacing fast;
            // At this rate the 3.4 MB, about 27 million bits, are due within some 27 microseconds.
            fast.bitRate = 1000000000000ull;  // paced reads, with no wait to speak of
            pacing->SetPacing(&fast);
        }
        IMediaSample* pHeld = nullptr;
        Bytes seen;
        int samples = 0;
        g.sink->m_pin.m_onSample = [&](IMediaSample* pSample) {
            ++samples;
            if (samples == 1) {
                // The extra reference keeps the sample and its memory from being reused after
                // Receive returns, so it can still be read when the second sample comes.
                pSample->AddRef();
                pHeld = pSample;
            }
            if (samples != c.cutAtSample) return;
            ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.cutTo)), 0);
            if (!c.touchHeld) return;
            BYTE* pData = nullptr;
            // Reads the held sample after the file has shrunk beneath it; this is the access that
            // has to give zeros and not end the process.
            pHeld->GetPointer(&pData);
            seen.assign(pData, pData + pHeld->GetActualDataLength());
        };
        const std::vector<LONG> codes = RunForEvents(g.control.Get(), g.events.Get());
        EXPECT_TRUE(Has(codes, EC_ERRORABORT));
        EXPECT_TRUE(Has(codes, EC_COMPLETE));
        EXPECT_EQ(ErrorText(g.source.Get()),
                  path.string() + ": the file was cut short at byte " + std::to_string(c.cutTo));
        if (c.samples > 0) {
            EXPECT_EQ(samples, c.samples);
        }
        if (c.touchHeld) {
            // The first sample covers the first 1 MiB of the file. Its first 4096 bytes survive
            // the cut and must equal the packets written; the other 1044480 must be zero.
            ASSERT_EQ(seen.size(), 1u << 20);
            EXPECT_TRUE(std::equal(seen.begin(), seen.begin() + 4096, packets.begin()));
            EXPECT_EQ(static_cast<size_t>(std::count(seen.begin() + 4096, seen.end(), 0)), seen.size() - 4096);
        }
        // Given back once the graph has stopped and before g is destroyed at the end of the case.
        // The pointer is still null if no sample came.
        if (pHeld != nullptr) pHeld->Release();
    }
}

// The packet limit ends the stream on its packet, after leading garbage, in a 204-byte
// stream and across the passes of a loop; a limit past the end and a section file read it all.
TEST_F(FileSourceTest, APacketLimitEndsTheStreamOnThePacket) {
    const Bytes packets = SomePackets(6000);
    const uint64_t count = packets.size() / 188;
    // 1000 bytes are no multiple of 204 (4 * 204 = 816, 184 over), so the limit must count from
    // the first real packet and not from the start of the file.
    Bytes garbage204(1000, 0x00);
    const Bytes wrapped = WrapTsPackets(packets, 204);
    garbage204.insert(garbage204.end(), wrapped.begin(), wrapped.end());
    Bytes sections;
    while (sections.size() < 2 * 1024 * 1024) {
        const Bytes some = SomeSections();
        sections.insert(sections.end(), some.begin(), some.end());
    }
    const struct {
        const char* name;
        // Refers to the buffers above, which outlive the table, and so avoids copying megabytes
        // for each case.
        const Bytes& bytes;
        uint64_t limit;
        bool loop;
        // For the loop the limit is two and a half passes: with 6000 packets, 15000 is two whole
        // passes and 3000 packets of a third. A section file has no packets, hence 0.
        uint64_t packetsRead;
    } cases[] = {
        {"188", packets, 1000, false, 1000},
        {"garbage, then 204", garbage204, 1000, false, 1000},
        {"past the end", packets, count + 5, false, count},
        {"looped", packets, count * 5 / 2, true, count * 5 / 2},
        {"section file", sections, 3, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = m_dir.Write("limit.ts", c.bytes);
        CDemuxGraph g;
        ASSERT_EQ(g.Open(path), S_OK);
        ASSERT_EQ(g.MapPsi({0x0011}), S_OK);
        TRef<ISourcePacketLimit> limit(Query<ISourcePacketLimit>(g.source.Get(), IID_ISourcePacketLimit));
        ASSERT_TRUE(limit);
        ASSERT_EQ(limit->SetPacketLimit(c.limit), S_OK);
        TRef<IFileSourcePacing> pacing(Query<IFileSourcePacing>(g.source.Get(), IID_IFileSourcePacing));
        SFileSourcePacing loop;
        loop.loop = c.loop;
        pacing->SetPacing(&loop);
        ASSERT_TRUE(g.RunToCompletion());
        EXPECT_EQ(g.Statistics().packetsRead, c.packetsRead);
        // With no packets to count, the bytes read are what shows that the limit of 3 did not end
        // the section file early.
        if (c.packetsRead == 0) {
            TRef<IFileSourceInfo> info(Query<IFileSourceInfo>(g.source.Get(), IID_IFileSourceInfo));
            uint64_t read = 0, total = 0;
            info->GetProgress(&read, &total);
            EXPECT_EQ(read, c.bytes.size());
        }
    }
}

// A path whose bytes are no UTF-8 opens through its lossless wide form, and the messages
// show those bytes escaped.
TEST_F(FileSourceTest, ANameThatIsNoUtf8OpensAndIsShownEscaped) {
    // 0xE9 opens a three-byte sequence in UTF-8, and neither the dot nor the hyphen used in these
    // names can continue one. Both characters also end the hex escape in the literal, which would
    // otherwise take in following hex digits.
    const std::filesystem::path good = m_dir.Write("caf\xE9.ts", SomePackets(30));
    const std::filesystem::path text = m_dir.Write("caf\xE9-text.ts", Bytes(3000, 'x'));
    const std::filesystem::path missing = m_dir.Path() / "caf\xE9-missing.ts";
    const struct {
        const std::filesystem::path& path;
        HRESULT hr;
        std::string says;
    } cases[] = {
        {good, S_OK, ""},
        {text, VFW_E_UNKNOWN_FILE_TYPE, m_dir.Path().string() + "/caf\\xE9-text.ts: unknown format"},
        {missing, E_FILE_NOT_FOUND, m_dir.Path().string() + "/caf\\xE9-missing.ts: cannot open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        TRef<IBaseFilter> source;
        ASSERT_EQ(CreateFileSource(&source), S_OK);
        TRef<IFileSourceFilter> load(Query<IFileSourceFilter>(source.Get(), IID_IFileSourceFilter));
        // On this platform string() gives the name's bytes unchanged. The wide form must keep the
        // odd byte so that Load can turn it back into the same name on disk.
        const std::wstring wide = Utf8ToWide(c.path.string());
        EXPECT_EQ(load->Load(wide.c_str(), nullptr), c.hr);
        const std::string error = ErrorText(source.Get());
        // rfind from position 0 tests whether the message starts with the expected text; what
        // follows, such as the reason for a failed open, is left open.
        EXPECT_EQ(error.rfind(c.says, 0), 0u) << error;
        if (c.hr != S_OK) continue;
        LPOLESTR name = nullptr;
        // The media type is optional here: null asks for the name alone, which must be the same
        // wide text that Load was given.
        ASSERT_EQ(load->GetCurFile(&name, nullptr), S_OK);
        EXPECT_EQ(std::wstring(name), wide);
        CoTaskMemFree(name);
    }
}

}  // namespace

// Damaged and hostile input through the commands and the decoders: a real capture with
// bit flips, cut packets and repeated packets; every descriptor tag at every length; a
// capture looped a hundred times; and what the text and JSON output let through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/AnalyserGraph.h"
#include "app/Dump.h"
#include "app/JsonWriter.h"
#include "app/Summary.h"
#include "app/TextOut.h"
#include "filter/TableStore.h"
#include "include/kestrival/StoreInspection.h"
#include "include/kestrival/StoreReadGuard.h"
#include "include/kestrival/TableInfo.h"
#include "platform/base/CritSec.h"
#include "platform/runtime/TsDemuxCore.h"
#include "platform/runtime/TsPackets.h"
#include "sections/Crc32.h"
#include "sections/Descriptor.h"
#include "tests/app/CommandOutput.h"
#include "tests/support/TestData.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kCapture[] = "ts/dvb-cat-nit-sdt-tdt-tot.ts";
constexpr char kEitCapture[] = "ts/dvb-bat-eit-ca.ts";

// ---- damage ---------------------------------------------------------------------------

// Each bit flipped with probability `rate`.
Bytes FlipBits(Bytes bytes, double rate, unsigned seed) {
    std::mt19937_64 random(seed);
    std::geometric_distribution<uint64_t> gap(rate);
    for (uint64_t bit = gap(random); bit < bytes.size() * 8; bit += 1 + gap(random))
        bytes[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    return bytes;
}

// About one packet in a hundred loses a tail of 1 to 187 bytes.
Bytes CutPackets(const Bytes& bytes, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> percent(0, 99), tail(1, 187);
    Bytes out;
    for (size_t i = 0; i + kTsPacketSize <= bytes.size(); i += kTsPacketSize) {
        const size_t keep = percent(random) == 0 ? kTsPacketSize - static_cast<size_t>(tail(random)) : kTsPacketSize;
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                   bytes.begin() + static_cast<std::ptrdiff_t>(i + keep));
    }
    return out;
}

// About one packet in a hundred comes twice in a row, and as many again a few packets later.
Bytes RepeatPackets(const Bytes& bytes, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> percent(0, 199);
    Bytes out;
    std::vector<Bytes> late;
    for (size_t i = 0; i + kTsPacketSize <= bytes.size(); i += kTsPacketSize) {
        const Bytes packet(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                           bytes.begin() + static_cast<std::ptrdiff_t>(i + kTsPacketSize));
        out.insert(out.end(), packet.begin(), packet.end());
        const int roll = percent(random);
        if (roll == 0) out.insert(out.end(), packet.begin(), packet.end());
        if (roll == 1) late.push_back(packet);
        if (late.size() > 3) {
            out.insert(out.end(), late.front().begin(), late.front().end());
            late.erase(late.begin());
        }
    }
    return out;
}

struct SDamaged {
    std::string name;
    Bytes bytes;
};

std::vector<SDamaged> DamagedCaptures() {
    const Bytes capture = ReadFileBytes(TestDataPath(kCapture));
    std::vector<SDamaged> inputs;
    for (unsigned seed : {1u, 2u, 3u})
        inputs.push_back({"flips-" + std::to_string(seed) + ".ts", FlipBits(capture, 1e-4, seed)});
    inputs.push_back({"cut.ts", CutPackets(capture, 7)});
    inputs.push_back({"repeated.ts", RepeatPackets(capture, 11)});
    return inputs;
}

// Every byte of the output a person or a parser reads: no control byte but the line ends.
void ExpectNoControlBytes(const std::string& text, const std::string& what) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F) {
            ADD_FAILURE() << what << ": control byte 0x" << std::hex << int{c} << " at " << std::dec << i;
            return;
        }
    }
}

// ---- the damaged capture through the commands -----------------------------------------

TEST(HostileStreamTest, DamagedCaptureRunsThroughSummaryAndDump) {
    REQUIRE_TEST_DATA(kCapture);
    for (const SDamaged& input : DamagedCaptures()) {
        SCOPED_TRACE(input.name);
        const std::string path = WriteTestFile(input.name, input.bytes).string();
        {
            FILE* out = std::tmpfile();
            FILE* err = std::tmpfile();
            EXPECT_EQ(RunSummary(path, {}, out, err), 0);
            const std::string report = ReadAll(out);
            ReadAll(err);
            EXPECT_NE(report.find("PAT: "), std::string::npos);
            ExpectNoControlBytes(report, "summary");
        }
        for (bool json : {false, true}) {
            SDumpOptions options;
            options.json = json;
            options.details = true;
            FILE* out = std::tmpfile();
            FILE* err = std::tmpfile();
            EXPECT_EQ(RunDump(path, options, out, err), 0) << ReadAll(err);
            const std::string dump = ReadAll(out);
            EXPECT_FALSE(dump.empty());
            ExpectNoControlBytes(dump, json ? "dump --json" : "dump");
        }
    }
}

// The sections carry no bytes once decoded, so the check runs where they are decided on:
// every section of every PID of the damaged capture goes through the same demultiplexer
// core and into a table store of its own, and each one that the store takes (a decoder
// built it) must pass its CRC, except the tables that carry none (TDT, CA messages).
TEST(HostileStreamTest, NoDamagedSectionReachesADecoder) {
    REQUIRE_TEST_DATA(kCapture);
    struct CFeed : ITsDemuxSink {
        CCritSec lock;
        CTableStore store{&lock, nullptr};
        size_t seen = 0, damaged = 0, stored = 0, badStored = 0;
        void OnSection(uint16_t, const uint8_t* section, size_t length) override {
            ++seen;
            if (!CheckSectionCrc(section, length)) ++damaged;
            const uint64_t before = store.GetIntakeCounts().stored;
            const Bytes exact(section, section + length);  // a read past it is a read past the buffer
            store.ProcessSection(exact.data(), static_cast<LONG>(exact.size()));
            if (store.GetIntakeCounts().stored == before) return;
            ++stored;
            const bool crcless = exact[0] == 0x70 || (exact[0] >= 0x80 && exact[0] <= 0x8F);
            if (!crcless && !CheckSectionCrc(exact.data(), exact.size())) ++badStored;
        }
        void OnPesPayload(uint16_t, const uint8_t*, size_t, bool) override {}
    };
    for (const SDamaged& input : DamagedCaptures()) {
        SCOPED_TRACE(input.name);
        CFeed feed;
        CTsDemuxCore core(&feed);
        for (unsigned pid = 0; pid < kTsPidCount - 1; ++pid) core.MapPid(static_cast<uint16_t>(pid), ETsPidMode::Psi);
        CTsPacketScanner scanner;
        auto push = [&](const uint8_t* packet) { core.PushPacket(packet); };
        scanner.Feed(input.bytes.data(), input.bytes.size(), push);
        scanner.Finish(push);
        EXPECT_GT(feed.stored, 10u);
        // The flips reach sections too, not only packet headers and payload.
        if (input.name.rfind("flips-", 0) == 0) {
            EXPECT_GT(feed.damaged, 0u);
        }
        EXPECT_EQ(feed.badStored, 0u) << feed.seen << " sections seen, " << feed.damaged << " failing their CRC, "
                                      << feed.stored << " stored";
    }
}

// ---- every descriptor at every length -------------------------------------------------

// Tag and length in front of exactly `length` payload bytes of one value: under the
// address sanitizer any read past the descriptor is a read past its heap buffer.
TEST(HostileStreamTest, EveryDescriptorAtEveryLengthStaysInsideItsBytes) {
    for (int context : {kDvbContext, kAtscContext}) {
        for (int tag = 0; tag < 256; ++tag) {
            for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
                for (int length = 0; length < 256; ++length) {
                    Bytes descriptor(2 + static_cast<size_t>(length), fill);
                    descriptor[0] = static_cast<uint8_t>(tag);
                    descriptor[1] = static_cast<uint8_t>(length);
                    CDescriptorList list;
                    list.Add(CByteReader(descriptor.data(), descriptor.size()), context);
                    ASSERT_EQ(list.GetDescriptors().size(), 1u);
                    EXPECT_EQ(list.GetDescriptors()[0]->GetTag(), tag);
                    EXPECT_EQ(list.GetDescriptors()[0]->GetLength(), length);
                    // The same descriptor cut by its loop: the length says more than there is.
                    if (length > 0) {
                        const Bytes cut(descriptor.begin(), descriptor.end() - 1);
                        CDescriptorList shortList;
                        shortList.AddLoop(CByteReader(cut.data(), cut.size()), context);
                        EXPECT_EQ(shortList.GetDescriptors().size(), 1u);
                    }
                }
            }
        }
    }
}

// ---- long runs ------------------------------------------------------------------------

struct SStoreShape {
    std::vector<size_t> lists;
    std::vector<std::vector<WORD>> mappedPids;
    bool operator==(const SStoreShape&) const = default;
};

SStoreShape RunGraph(const std::string& path) {
    SStoreShape shape;
    CAnalyserGraph graph;
    std::string error;
    if (!graph.Open(path, error) || !graph.RunToEnd(nullptr, error)) {
        ADD_FAILURE() << error;
        return shape;
    }
    IStoreInspection* pStore = nullptr;
    graph.Filter()->QueryInterface(IID_IStoreInspection, reinterpret_cast<void**>(&pStore));
    if (pStore == nullptr) {
        ADD_FAILURE() << "the filter has no store inspection";
        return shape;
    }
    {
        CStoreReadGuard guard(pStore);
        for (DWORD list = 0; list < kTableListCount; ++list) {
            void* pList = nullptr;
            EXPECT_EQ(pStore->GetStoreList(list, &pList), S_OK);
            shape.lists.push_back(pList != nullptr ? static_cast<const CSectionVector*>(pList)->size() : 0);
        }
        for (DWORD family = 0; family < 3; ++family) {
            WORD pids[256];
            DWORD count = 0;
            pStore->GetMappedPids(family, pids, 256, &count);
            std::vector<WORD> sorted(pids, pids + std::min<DWORD>(count, 256));
            std::sort(sorted.begin(), sorted.end());
            shape.mappedPids.push_back(sorted);
        }
    }
    pStore->Release();
    return shape;
}

// A capture played a hundred times over in one run: the store keeps the newest version of
// each section, so it ends as the first passes leave it, however often the tables came
// round and their versions changed (the EIT capture's do, from the end of one pass to the
// start of the next). The baseline is two passes: in the first, the PMTs that come before
// the PAT pass by unmapped, and only the second pass completes the store.
TEST(HostileStreamTest, HundredLoopsLeaveTheStoreAsTheFirstPasses) {
    REQUIRE_TEST_DATA(kEitCapture);
    const Bytes capture = ReadFileBytes(TestDataPath(kEitCapture));
    auto loop = [&](int times) {
        Bytes looped;
        looped.reserve(capture.size() * static_cast<size_t>(times));
        for (int i = 0; i < times; ++i) looped.insert(looped.end(), capture.begin(), capture.end());
        return WriteTestFile("looped-" + std::to_string(times) + ".ts", looped).string();
    };
    const std::string twicePath = loop(2);
    const SStoreShape twice = RunGraph(twicePath);
    const std::string hundredPath = loop(100);
    const SStoreShape hundred = RunGraph(hundredPath);
    std::filesystem::remove(twicePath);
    std::filesystem::remove(hundredPath);
    ASSERT_EQ(twice.lists.size(), static_cast<size_t>(kTableListCount));
    EXPECT_GT(twice.lists[kPmtList], 0u);
    EXPECT_GT(twice.lists[kEitPfList] + twice.lists[kEitPfOtherList], 0u);
    EXPECT_EQ(hundred.lists, twice.lists);
    EXPECT_EQ(hundred.mappedPids, twice.mappedPids);
}

// ---- output safety --------------------------------------------------------------------

// What PrintableText emits: UTF-8 without C0 controls, DEL or C1 controls (U+0080 to U+009F).
void ExpectPrintable(const std::string& in) {
    const std::string out = PrintableText(in);
    for (size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<uint8_t>(out[i]);
        ASSERT_FALSE(c < 0x20 || c == 0x7F) << "byte 0x" << std::hex << int{c} << " from input of " << in.size();
        if (c == 0xC2 && i + 1 < out.size()) {
            const auto next = static_cast<uint8_t>(out[i + 1]);
            ASSERT_FALSE(next >= 0x80 && next <= 0x9F) << "C1 control U+00" << std::hex << int{next};
        }
    }
    // JSON: no raw control byte in the literal.
    const std::string json = JsonString(in);
    ASSERT_GE(json.size(), 2u);
    EXPECT_EQ(json.front(), '"');
    EXPECT_EQ(json.back(), '"');
    for (const char c : json) ASSERT_GE(static_cast<uint8_t>(c), 0x20u) << "raw control byte in " << json;
}

TEST(HostileStreamTest, PrintableAndJsonTextsNeverCarryAControlByte) {
    for (int byte = 1; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const std::string one(1, static_cast<char>(byte));
        ExpectPrintable(one);
        ExpectPrintable("a" + one + "b");
        // As the second byte of a UTF-8 lead, which may make it a C1 control.
        ExpectPrintable(std::string("\xC2") + one);
    }
    // Encoded C1 controls and overlong or cut sequences.
    for (const char* text : {"\xC2\x80", "\xC2\x9F", "\xC2\x85x", "\xC0\x8A", "\xE0\x80\x8A", "\xED\xA0\x80", "\xF4\x90"})
        ExpectPrintable(text);
    std::mt19937 random(5);
    std::uniform_int_distribution<int> length(0, 64), value(0, 255);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n) text += static_cast<char>(value(random));
        ExpectPrintable(text);
    }
}

}  // namespace

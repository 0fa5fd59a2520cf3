// The index beside each table list: thousands of keys replaced and repeated in random
// order keep the lists exactly as a plain model of arrival order does; and what the
// stored sections of the real mix cost, with nothing allocated for a repeat.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "dvb/EitSection.h"
#include "filter/TableList.h"
#include "filter/TableStore.h"
#include "sections/ObjectPool.h"
#include "sections/SectionBuilder.h"
#include "sections/SectionFile.h"
#include "tests/support/TestData.h"

// Live heap bytes and the number of allocations, counted as the allocator hands them out;
// the blocks of the object pool are counted apart.
namespace {
std::atomic<long long> g_liveBytes{0};
std::atomic<long long> g_allocations{0};

// The size of a heap block as the C runtime gives it out.
long long BlockSize(void* p) {
#ifdef _WIN32
    return static_cast<long long>(_msize(p));
#else
    return static_cast<long long>(malloc_usable_size(p));
#endif
}
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (p == nullptr) throw std::bad_alloc();
    g_liveBytes += BlockSize(p);
    ++g_allocations;
    return p;
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    g_liveBytes -= BlockSize(p);
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// What a list of the store should hold: keys and versions in arrival order, a replaced
// key moving to the end.
struct SModelEntry {
    uint8_t tableId;
    uint16_t serviceId, transportStreamId, originalNetworkId;
    uint8_t sectionNumber, version;
    auto Key(bool withTableId) const {
        return std::make_tuple(withTableId ? tableId : 0, serviceId, transportStreamId, originalNetworkId,
                               sectionNumber);
    }
};

ETableList EitListOf(uint8_t tableId) {
    if (tableId == 0x4E) return kEitPfList;
    if (tableId == 0x4F) return kEitPfOtherList;
    return tableId < 0x60 ? kEitScheduleList : kEitScheduleOtherList;
}
bool IsSchedule(ETableList list) { return list == kEitScheduleList || list == kEitScheduleOtherList; }

std::vector<uint8_t> EitSection(const SModelEntry& e) {
    return CSectionBuilder::Long(e.tableId, e.serviceId, e.version, e.sectionNumber, 0xFF)
        .U16(e.transportStreamId)
        .U16(e.originalNetworkId)
        .U8(e.sectionNumber)
        .U8(e.tableId)
        .Build();
}

void ExpectListMatches(const CTableStore& store, ETableList list, const std::vector<SModelEntry>& model,
                       size_t step) {
    const CSectionVector& stored = store.GetList(list);
    ASSERT_EQ(stored.size(), model.size()) << "list " << list << " after step " << step;
    for (size_t i = 0; i < model.size(); ++i) {
        auto* eit = static_cast<const CEitSection*>(stored[i]);
        const SModelEntry& e = model[i];
        ASSERT_EQ(std::make_tuple(eit->GetTableId(), eit->GetTableIdExtension(), eit->GetTransportStreamId(),
                                  eit->GetOriginalNetworkId(), eit->GetSectionNumber(), eit->GetVersionNumber()),
                  std::make_tuple(e.tableId, e.serviceId, e.transportStreamId, e.originalNetworkId, e.sectionNumber,
                                  e.version))
            << "list " << list << ", place " << i << ", after step " << step;
    }
}

TEST(TableStoreIndex, ThousandsOfEitSectionsFollowArrivalOrder) {
    CCritSec lock;
    CTableStore store(&lock, nullptr);
    std::mt19937 random(12);

    // A pool of keys that share most of their parts, so that near keys must stay apart:
    // the same service in p/f and schedule lists, schedule table_ids side by side.
    std::vector<SModelEntry> keys;
    const uint8_t tableIds[] = {0x4E, 0x4F, 0x50, 0x51, 0x5F, 0x60, 0x6F};
    for (uint8_t tableId : tableIds)
        for (uint16_t service = 1; service <= 24; ++service)
            for (uint8_t section = 0; section < 24; section += 1)
                keys.push_back({tableId, service, static_cast<uint16_t>(0x10 + service % 3),
                                static_cast<uint16_t>(0x2000 + service % 2), section, 0});
    ASSERT_GT(keys.size(), 4000u);

    std::vector<SModelEntry> model[kTableListCount];
    uint64_t stored = 0, repeats = 0;
    const size_t steps = 40000;
    for (size_t step = 0; step < steps; ++step) {
        SModelEntry e = keys[random() % keys.size()];
        e.version = static_cast<uint8_t>(random() % 3);  // a repeat two times in three
        const ETableList list = EitListOf(e.tableId);
        const std::vector<uint8_t> bytes = EitSection(e);
        ASSERT_EQ(store.ProcessSection(bytes.data(), static_cast<LONG>(bytes.size())), S_OK);

        std::vector<SModelEntry>& entries = model[list];
        const bool schedule = IsSchedule(list);
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const SModelEntry& m) { return m.Key(schedule) == e.Key(schedule); });
        if (it != entries.end() && it->version == e.version) {
            ++repeats;
        } else {
            if (it != entries.end()) entries.erase(it);
            entries.push_back(e);
            ++stored;
        }
        if (step == steps / 2) {
            // Emptied lists take keys again from scratch.
            store.ClearDvbTables();
            for (auto& m : model) m.clear();
        }
        if (step % 5000 == 0 || step + 1 == steps)
            for (ETableList l : {kEitPfList, kEitPfOtherList, kEitScheduleList, kEitScheduleOtherList})
                ExpectListMatches(store, l, model[l], step);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(store.GetIntakeCounts().stored, stored);
    EXPECT_EQ(store.GetIntakeCounts().repeats, repeats);
    EXPECT_GT(model[kEitScheduleList].size(), 1000u);
}

// The list on its own, also with keys listed twice, which the store never does: the first
// of them is found until it goes.
TEST(TableStoreIndex, ListFindsTheFirstSlotOfAKeyThroughAppendsAndRemovals) {
    const std::vector<uint8_t> bytes = CSectionBuilder::Short(0x70).Bytes({1, 2, 3, 4, 5}).Build();
    std::mt19937 random(5);
    for (bool duplicates : {false, true}) {
        CTableList list;
        std::vector<uint64_t> model;
        for (int step = 0; step < 6000; ++step) {
            const uint64_t key = (random() % 700) << (step % 2 == 0 ? 0 : 40);
            auto at = std::find(model.begin(), model.end(), key);
            if (at != model.end() && (!duplicates || random() % 2 == 0)) {
                list.Destroy(static_cast<size_t>(at - model.begin()));
                model.erase(at);
            } else {
                list.Append(std::make_unique<CSection>(bytes.data()), key, 0);
                model.push_back(key);
            }
            if (step % 97 == 0 && random() % 3 == 0 && !model.empty()) {
                const size_t i = random() % model.size();
                list.Destroy(i);
                model.erase(model.begin() + static_cast<ptrdiff_t>(i));
            }
            const uint64_t probe = (random() % 700) << (random() % 2 == 0 ? 0 : 40);
            const auto first = std::find(model.begin(), model.end(), probe);
            ASSERT_EQ(list.Find(probe), first == model.end() ? -1 : first - model.begin())
                << "step " << step << (duplicates ? ", with duplicates" : "");
        }
        ASSERT_EQ(list.Size(), model.size());
        list.Clear();
        EXPECT_EQ(list.Find(model.empty() ? 0 : model.front()), -1);
    }
}

// What the decoded objects of the real mix hold, against their raw bytes, is printed and
// recorded (the figure the benchmarks' README quotes): the general heap's usable bytes and
// the pool's blocks. A repeat adds nothing to either.
TEST(TableStoreIndex, RealMixHoldsItsDecodedSectionsAndRepeatsKeepNothing) {
    REQUIRE_TEST_DATA("sections");
    std::vector<CSectionFile> files;
    for (const char* name : {"dvb-sdt-other-bat-eit.bin", "dvb-eit-schedule.bin", "dvb-sit.bin", "ca-message.bin",
                             "atsc-mgt-tvct-stt.bin", "atsc-eit.bin", "atsc-rrt.bin"}) {
        files.emplace_back();
        std::string error;
        ASSERT_TRUE(files.back().Load(TestDataPath(std::string("sections/") + name).string(), error)) << error;
    }
    CCritSec lock;
    CTableStore store(&lock, nullptr);
    std::vector<std::pair<const uint8_t*, LONG>> mix;
    for (const CSectionFile& file : files)
        for (size_t i = 0; i < file.GetSections().size(); ++i)
            mix.emplace_back(file.SectionData(i), static_cast<LONG>(file.GetSections()[i].length));
    auto feed = [&](const std::vector<std::pair<const uint8_t*, LONG>>& sections) {
        for (const auto& [bytes, length] : sections) store.ProcessSection(bytes, length);
    };

    auto pooled = [] { return objectpool::Statistics().bytesInUse; };
    const long long before = g_liveBytes.load(), pooledBefore = pooled();
    feed(mix);
    const long long heap = g_liveBytes.load() - before, inPool = pooled() - pooledBefore;
    const long long cost = heap + inPool;
    size_t raw = 0, sections = 0;
    for (int l = 0; l < kTableListCount; ++l)
        for (const CSection* s : store.GetList(static_cast<ETableList>(l))) {
            raw += s->GetSectionLength() + 3u;
            ++sections;
        }
    ASSERT_GT(sections, 250u);
    const double ratio = static_cast<double>(cost) / static_cast<double>(raw);
    std::printf("%zu stored sections, %zu raw bytes, %lld bytes held by the store (%.2f per raw byte; %lld of them "
                "in pool blocks)\n",
                sections, raw, cost, ratio, inPool);
    if (objectpool::Enabled()) {
        EXPECT_GT(inPool, 0);
    }
    RecordProperty("stored_sections", static_cast<int>(sections));
    RecordProperty("raw_bytes", static_cast<int>(raw));
    RecordProperty("held_bytes", static_cast<int>(cost));

    // The sections that are repeats of what is stored now. The files of the mix hold
    // other versions under the same keys (each file its own PAT, the SIT sections one
    // after the other), and STT, TDT, TOT and the CA messages replace on every arrival:
    // those are left out until a pass over the rest is all repeats.
    std::vector<std::pair<const uint8_t*, LONG>> repeatable = mix;
    for (int pass = 0; pass < 8; ++pass) {
        std::vector<std::pair<const uint8_t*, LONG>> kept;
        for (const auto& [bytes, length] : repeatable) {
            const uint64_t repeats = store.GetIntakeCounts().repeats;
            store.ProcessSection(bytes, length);
            if (store.GetIntakeCounts().repeats != repeats) kept.emplace_back(bytes, length);
        }
        const bool allRepeats = kept.size() == repeatable.size();
        repeatable.swap(kept);
        if (allRepeats) break;
    }
    ASSERT_GT(repeatable.size(), 250u);

    const SIntakeStatistics counts = store.GetIntakeCounts();
    const long long held = g_liveBytes.load(), heldInPool = pooled();
    const long long allocationsBefore = g_allocations.load();
    feed(repeatable);
    EXPECT_EQ(g_allocations.load(), allocationsBefore);
    EXPECT_EQ(g_liveBytes.load(), held);
    EXPECT_EQ(pooled(), heldInPool);
    EXPECT_EQ(store.GetIntakeCounts().stored, counts.stored);
    EXPECT_EQ(store.GetIntakeCounts().repeats - counts.repeats, repeatable.size());
}

}  // namespace

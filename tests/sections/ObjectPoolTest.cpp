// The pool of small blocks: blocks of every size stay apart and keep what is written into
// them, objects made on one thread are freed on another, threads that end give their
// blocks back for the next ones, and objects freed after a thread's lists are gone (by
// later thread-local destructors) are taken back too.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "sections/ObjectPool.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

struct SLive {
    uint8_t* block;
    size_t size;
    uint8_t fill;
};

bool Holds(const SLive& live) {
    for (size_t i = 0; i < live.size; ++i)
        if (live.block[i] != static_cast<uint8_t>(live.fill + i)) return false;
    return true;
}

TEST(ObjectPool, BlocksOfEverySizeStayApartAndKeepTheirBytes) {
    const long long before = objectpool::Statistics().bytesInUse;
    std::mt19937 random(7);
    std::vector<SLive> live;
    for (int step = 0; step < 60000; ++step) {
        // Two in three steps make a block while fewer than 3000 live, so lists fill and empty.
        if (live.empty() || (random() % 3 != 0 && live.size() < 3000)) {
            const size_t size = 1 + random() % 300;  // past the largest class too
            auto* block = static_cast<uint8_t*>(objectpool::Allocate(size));
            ASSERT_NE(block, nullptr);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u) << size;
            const auto fill = static_cast<uint8_t>(random());
            for (size_t i = 0; i < size; ++i) block[i] = static_cast<uint8_t>(fill + i);
            live.push_back({block, size, fill});
        } else {
            const size_t i = random() % live.size();
            ASSERT_TRUE(Holds(live[i])) << "a block of " << live[i].size << " bytes was written by another";
            objectpool::Free(live[i].block, live[i].size);
            live[i] = live.back();
            live.pop_back();
        }
    }
    for (const SLive& l : live) {
        ASSERT_TRUE(Holds(l)) << "a block of " << l.size << " bytes was written by another";
        objectpool::Free(l.block, l.size);
    }
    EXPECT_EQ(objectpool::Statistics().bytesInUse, before);
}

// Classes of a few sizes, deleted through their base as the decoded objects are.
struct SBase : CPooled {
    virtual ~SBase() = default;
    uint64_t check = 0;
};
template <size_t N>
struct SObject : SBase {
    explicit SObject(uint64_t value) {
        check = value;
        std::memset(bytes, static_cast<int>(value), N);
    }
    ~SObject() override {
        for (uint8_t b : bytes) EXPECT_EQ(b, static_cast<uint8_t>(check));
    }
    uint8_t bytes[N];
};

std::unique_ptr<SBase> MakeObject(uint64_t i) {
    switch (i % 4) {
        case 0: return std::make_unique<SObject<8>>(i);
        case 1: return std::make_unique<SObject<40>>(i);
        case 2: return std::make_unique<SObject<100>>(i);
        default: return std::make_unique<SObject<400>>(i);
    }
}

TEST(ObjectPool, ObjectsMadeOnOneThreadAreFreedOnAnotherAndEndedThreadsGiveTheirBlocksBack) {
    const objectpool::SStatistics start = objectpool::Statistics();
    long long reservedAfterFirstRounds = 0;
    for (int round = 0; round < 40; ++round) {
        std::vector<std::unique_ptr<SBase>> objects;
        std::thread maker([&objects, round] {
            for (uint64_t i = 0; i < 5000; ++i) objects.push_back(MakeObject(i + static_cast<uint64_t>(round)));
        });
        maker.join();
        std::thread freer([&objects] { objects.clear(); });
        freer.join();
        if (round == 3) reservedAfterFirstRounds = objectpool::Statistics().bytesReserved;
    }
    const objectpool::SStatistics end = objectpool::Statistics();
    EXPECT_EQ(end.bytesInUse, start.bytesInUse);
    // The later rounds live on what the first ones reserved.
    EXPECT_EQ(end.bytesReserved, reservedAfterFirstRounds);
}

#ifdef _WIN32
// Windows: the pool closes a thread's lists in its image's thread-detach callback; the
// objects of the thread below are freed by a callback of the same kind that runs after it
// (the loader calls them in the order of their section names). Thread-local destructors
// serve for nothing here: mingw's emulated thread-local storage frees a variable before its
// destructor runs.
std::vector<std::unique_ptr<SBase>>* g_late = nullptr;
DWORD g_lateThread = 0;
void NTAPI FreeLateObjects(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_DETACH && g_late != nullptr && GetCurrentThreadId() == g_lateThread) {
        delete g_late;
        g_late = nullptr;
    }
}
[[gnu::section(".CRT$XLY"), gnu::used]] const PIMAGE_TLS_CALLBACK g_freeLateObjects = FreeLateObjects;

void FreeAtThreadEnd(std::vector<std::unique_ptr<SBase>> objects) {
    g_lateThread = GetCurrentThreadId();
    g_late = new std::vector<std::unique_ptr<SBase>>(std::move(objects));
}
#endif

TEST(ObjectPool, ObjectsFreedAfterTheThreadsListsAreGone) {
    const long long before = objectpool::Statistics().bytesInUse;
    std::thread worker([] {
#ifdef _WIN32
        std::vector<std::unique_ptr<SBase>> late;
        for (uint64_t i = 0; i < 300; ++i) late.push_back(MakeObject(i));
        FreeAtThreadEnd(std::move(late));
#else
        // Made before the thread's lists, so destroyed after them.
        thread_local std::vector<std::unique_ptr<SBase>> late;
        late.clear();
        for (uint64_t i = 0; i < 300; ++i) late.push_back(MakeObject(i));
#endif
    });
    worker.join();
    EXPECT_EQ(objectpool::Statistics().bytesInUse, before);
    // The blocks given back serve again.
    std::vector<std::unique_ptr<SBase>> again;
    for (uint64_t i = 0; i < 300; ++i) again.push_back(MakeObject(i));
    again.clear();
    EXPECT_EQ(objectpool::Statistics().bytesInUse, before);
}

}  // namespace

#include "sections/ObjectPool.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

// Under AddressSanitizer every object keeps a heap block of its own, so that a use after
// free or an overrun is caught at the object. ThreadSanitizer keeps the pool: it sees the
// lock and the atomics by which blocks pass from thread to thread.
#if defined(__SANITIZE_ADDRESS__)
#define KESTRIVAL_POOL_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define KESTRIVAL_POOL_OFF 1
#endif
#endif

namespace objectpool {
namespace {

#ifdef KESTRIVAL_POOL_OFF
constexpr bool kOn = false;
#else
constexpr bool kOn = true;
#endif

constexpr std::size_t kGranule = 8;
constexpr std::size_t kLargest = 256;
constexpr std::size_t kClasses = kLargest / kGranule + 1;  // class c: blocks of c * 8 bytes
constexpr std::size_t kRegionBytes = 64 * 1024;
constexpr unsigned kBatch = 64;        // blocks moved to or from the shared stock at a time
constexpr std::size_t kKeepRest = 4096;  // the rest of a region worth keeping when a thread ends

// A free block: the next block of its list, and in the shared stock, on the first block of
// a batch, the next batch. So every block holds at least 16 bytes.
struct SBlock {
    SBlock* next;
    SBlock* nextBatch;
};

constexpr std::size_t ClassOf(std::size_t size) {
    return (size < sizeof(SBlock) ? sizeof(SBlock) : size + kGranule - 1) / kGranule;
}
constexpr std::size_t BlockBytes(std::size_t c) { return c * kGranule; }

struct SRegion {
    char* begin;
    char* end;
};

// A region's rest given back by an ended thread; it lives at the start of that rest.
struct SSpareRegion {
    SSpareRegion* next;
    char* end;
};

struct SFreeList {
    SBlock* head;
    unsigned count;  // about the length: a batch from the stock is counted as full
};

struct SThreadCache {
    SFreeList lists[kClasses];
    SRegion region;
    std::atomic<long long> inUse;  // changed by its own thread only, read by Statistics
    SThreadCache* prev;
    SThreadCache* next;
};

class CSpinLock {
public:
    void lock() {
        while (m_flag.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    }
    void unlock() { m_flag.clear(std::memory_order_release); }

private:
    std::atomic_flag m_flag = ATOMIC_FLAG_INIT;
};

struct SLocked {
    explicit SLocked(CSpinLock& lock) : m_lock(lock) { m_lock.lock(); }
    ~SLocked() { m_lock.unlock(); }
    SLocked(const SLocked&) = delete;
    SLocked& operator=(const SLocked&) = delete;
    CSpinLock& m_lock;
};

// The shared stock. Trivially destructible, so that it serves to the very end of the
// process, after every thread's cache has gone.
struct SShared {
    CSpinLock lock;
    SBlock* batches[kClasses];
    SSpareRegion* spares;
    SThreadCache* caches;
    long long endedInUse;  // the balance of the threads that ended
    long long reserved;
};
constinit SShared g_shared{};

void AddInUse(SThreadCache* cache, long long bytes) {
    cache->inUse.store(cache->inUse.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
}

void PushBatch(SBlock* first, std::size_t c) {
    SLocked locked(g_shared.lock);
    first->nextBatch = g_shared.batches[c];
    g_shared.batches[c] = first;
}

SBlock* PopBatch(std::size_t c) {
    SLocked locked(g_shared.lock);
    SBlock* first = g_shared.batches[c];
    if (first != nullptr) g_shared.batches[c] = first->nextBatch;
    return first;
}

// At thread end: the lists into the stock, the rest of the region kept when it is worth it,
// the balance of blocks into the shared figure.
void CloseCache(SThreadCache* cache) {
    SLocked locked(g_shared.lock);
    for (std::size_t c = 0; c < kClasses; ++c)
        if (SBlock* first = cache->lists[c].head) {
            first->nextBatch = g_shared.batches[c];
            g_shared.batches[c] = first;
        }
    SRegion& rest = cache->region;
    if (static_cast<std::size_t>(rest.end - rest.begin) >= kKeepRest) {
        auto* spare = reinterpret_cast<SSpareRegion*>(rest.begin);
        spare->end = rest.end;
        spare->next = g_shared.spares;
        g_shared.spares = spare;
    }
    g_shared.endedInUse += cache->inUse.load(std::memory_order_relaxed);
    (cache->prev ? cache->prev->next : g_shared.caches) = cache->next;
    if (cache->next) cache->next->prev = cache->prev;
}

// A new thread cache, listed among the shared caches; null when there is no memory for it.
SThreadCache* NewCache() {
    void* memory = std::calloc(1, sizeof(SThreadCache));
    if (memory == nullptr) return nullptr;
    auto* cache = new (memory) SThreadCache{};
    SLocked locked(g_shared.lock);
    cache->next = g_shared.caches;
    if (cache->next) cache->next->prev = cache;
    g_shared.caches = cache;
    return cache;
}

#ifdef _WIN32
// Windows: the thread's cache stands in a slot of the system's thread-local storage and is
// closed by the image's thread-detach notification (a TLS callback, which the loader calls
// for an executable and a DLL alike, while the image is loaded). Thread-local destructors
// cannot serve: mingw's emulated thread-local storage frees a thread's variables before
// their destructors run. The slot is made on first use and freed when the image is unloaded.
// A thread whose cache has been closed holds the mark, so that blocks it frees later go to
// the stock and no new cache is made for it.
constexpr DWORD kNoSlot = TLS_OUT_OF_INDEXES;
constinit std::atomic<DWORD> g_slot{kNoSlot};
constinit std::atomic<bool> g_unloaded{false};
constinit char g_closedMark = 0;

DWORD Slot() {
    const DWORD slot = g_slot.load(std::memory_order_acquire);
    if (slot != kNoSlot || g_unloaded.load(std::memory_order_relaxed)) return slot;
    const DWORD made = TlsAlloc();
    if (made == kNoSlot) return kNoSlot;
    DWORD expected = kNoSlot;
    if (g_slot.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return made;
    TlsFree(made);
    return expected;
}

// The slot's value, without the side effect of TlsGetValue on the thread's last error.
void* SlotValue(DWORD slot) {
    const DWORD error = GetLastError();
    void* value = TlsGetValue(slot);
    SetLastError(error);
    return value;
}

SThreadCache* CurrentCache() {
    const DWORD slot = g_slot.load(std::memory_order_acquire);
    if (slot == kNoSlot) return nullptr;
    void* value = SlotValue(slot);
    return value == &g_closedMark ? nullptr : static_cast<SThreadCache*>(value);
}

void DestroyCache(SThreadCache* cache) {
    CloseCache(cache);
    cache->~SThreadCache();
    std::free(cache);
}

// This thread's cache, made on first use; null once the thread's cache has been closed.
SThreadCache* OpenCache() {
    const DWORD slot = Slot();
    if (slot == kNoSlot) return nullptr;
    void* value = SlotValue(slot);
    if (value == &g_closedMark) return nullptr;
    if (value != nullptr) return static_cast<SThreadCache*>(value);
    SThreadCache* cache = NewCache();
    if (cache == nullptr) return nullptr;
    if (!TlsSetValue(slot, cache)) {
        DestroyCache(cache);
        return nullptr;
    }
    return cache;
}

void CloseThreadCache() {
    const DWORD slot = g_slot.load(std::memory_order_acquire);
    if (slot == kNoSlot) return;
    void* value = SlotValue(slot);
    if (value != nullptr && value != &g_closedMark) DestroyCache(static_cast<SThreadCache*>(value));
    TlsSetValue(slot, &g_closedMark);
}

void NTAPI ThreadNotification(PVOID, DWORD reason, PVOID reserved) {
    if (reason == DLL_THREAD_DETACH) {
        CloseThreadCache();
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        // Unloaded while the process goes on: the slot is given back. Blocks freed by the
        // image's static destructors, which run after this, go to the stock.
        CloseThreadCache();
        g_unloaded.store(true, std::memory_order_relaxed);
        const DWORD slot = g_slot.exchange(kNoSlot, std::memory_order_acq_rel);
        if (slot != kNoSlot) TlsFree(slot);
    }
}

// The loader calls the callbacks of the image's TLS directory in the order of their
// section names, .CRT$XLA to .CRT$XLZ.
[[gnu::section(".CRT$XLK"), gnu::used]] const PIMAGE_TLS_CALLBACK g_threadNotification = ThreadNotification;

#else  // !_WIN32

[[gnu::tls_model("initial-exec")]] constinit thread_local SThreadCache* t_cache = nullptr;
[[gnu::tls_model("initial-exec")]] constinit thread_local bool t_ended = false;

inline SThreadCache* CurrentCache() { return t_cache; }

// The closer holds the thread's cache itself rather than reading t_cache when the thread
// ends, so that the cache is found whatever the runtime has done with the thread's plain
// thread-local variables by the time its thread-local destructors run.
struct SCacheCloser {
    SCacheCloser() {}  // a dynamic initialiser, so that the destructor is registered per thread
    ~SCacheCloser() {
        if (SThreadCache* cache = m_cache) {
            m_cache = nullptr;
            CloseCache(cache);
            t_cache = nullptr;
            cache->~SThreadCache();
            std::free(cache);
        }
        t_ended = true;
    }
    void Arm(SThreadCache* cache) { m_cache = cache; }
    SThreadCache* Cache() const { return m_cache; }

    SThreadCache* m_cache = nullptr;
};
thread_local SCacheCloser t_closer;

// This thread's cache, made on first use; null once the thread's caches have been torn
// down (objects freed by other thread-local or static destructors).
SThreadCache* OpenCache() {
    if (t_cache != nullptr || t_ended) return t_cache;
    // Where the runtime has zeroed t_cache ahead of the thread-local destructors, the
    // closer, not yet run, still holds the cache.
    if (SThreadCache* kept = t_closer.Cache()) {
        t_cache = kept;
        return kept;
    }
    SThreadCache* cache = NewCache();
    if (cache == nullptr) return nullptr;
    t_closer.Arm(cache);
    t_cache = cache;
    return cache;
}

#endif  // _WIN32

// A block of class c carved from the thread's region, a new region taken when the rest is
// too small (a spare one when there is, else from the general heap).
void* Carve(SThreadCache* cache, std::size_t c) {
    const std::size_t bytes = BlockBytes(c);
    SRegion& region = cache->region;
    if (static_cast<std::size_t>(region.end - region.begin) < bytes) {
        SSpareRegion* spare = nullptr;
        {
            SLocked locked(g_shared.lock);
            spare = g_shared.spares;
            if (spare != nullptr) g_shared.spares = spare->next;
        }
        if (spare != nullptr) {
            region = {reinterpret_cast<char*>(spare), spare->end};
        } else {
            char* memory = static_cast<char*>(std::malloc(kRegionBytes));
            if (memory == nullptr) throw std::bad_alloc();
            region = {memory, memory + kRegionBytes};
            SLocked locked(g_shared.lock);
            g_shared.reserved += static_cast<long long>(kRegionBytes);
        }
    }
    void* block = region.begin;
    region.begin += bytes;
    return block;
}

[[gnu::noinline]] void* AllocateSlow(std::size_t c) {
    SThreadCache* cache = OpenCache();
    if (cache == nullptr) {
        // No cache for this thread any more: a batch's first block from the stock, or a
        // block of the class's full size from the general heap, which can join a list later.
        {
            SLocked locked(g_shared.lock);
            if (SBlock* first = g_shared.batches[c]) {
                g_shared.batches[c] = first->nextBatch;
                if (SBlock* rest = first->next) {
                    rest->nextBatch = g_shared.batches[c];
                    g_shared.batches[c] = rest;
                }
                g_shared.endedInUse += static_cast<long long>(BlockBytes(c));
                return first;
            }
        }
        void* block = std::malloc(BlockBytes(c));
        if (block == nullptr) throw std::bad_alloc();
        SLocked locked(g_shared.lock);
        g_shared.endedInUse += static_cast<long long>(BlockBytes(c));
        g_shared.reserved += static_cast<long long>(BlockBytes(c));
        return block;
    }
    AddInUse(cache, static_cast<long long>(BlockBytes(c)));
    SFreeList& list = cache->lists[c];
    if (list.head == nullptr) {
        if (SBlock* first = PopBatch(c)) {
            list.head = first->next;
            list.count = kBatch - 1;
            return first;
        }
        return Carve(cache, c);
    }
    SBlock* block = list.head;
    list.head = block->next;
    if (list.count > 0) --list.count;
    return block;
}

// The first kBatch blocks of a long list go to the stock.
[[gnu::noinline]] void MoveBatch(SFreeList& list, std::size_t c) {
    SBlock* first = list.head;
    SBlock* last = first;
    unsigned n = 1;
    while (n < kBatch && last->next != nullptr) {
        last = last->next;
        ++n;
    }
    list.head = last->next;
    last->next = nullptr;
    list.count = list.head == nullptr ? 0 : list.count - n;
    PushBatch(first, c);
}

[[gnu::noinline]] void FreeSlow(SBlock* block, std::size_t c) {
    SThreadCache* cache = OpenCache();
    if (cache == nullptr) {
        block->next = nullptr;
        SLocked locked(g_shared.lock);
        block->nextBatch = g_shared.batches[c];
        g_shared.batches[c] = block;
        g_shared.endedInUse -= static_cast<long long>(BlockBytes(c));
        return;
    }
    Free(block, BlockBytes(c));
}

}  // namespace

bool Enabled() { return kOn; }

void* Allocate(std::size_t size) {
    if (!kOn || size > kLargest) return ::operator new(size);
    const std::size_t c = ClassOf(size);
    SThreadCache* cache = CurrentCache();
    if (cache != nullptr) [[likely]] {
        SFreeList& list = cache->lists[c];
        if (SBlock* block = list.head) [[likely]] {
            list.head = block->next;
            // The next block's link is the next allocation's first load: start it now.
            __builtin_prefetch(list.head);
            if (list.count > 0) --list.count;
            AddInUse(cache, static_cast<long long>(BlockBytes(c)));
            return block;
        }
    }
    return AllocateSlow(c);
}

void Free(void* block, std::size_t size) noexcept {
    if (block == nullptr) return;
    if (!kOn || size > kLargest) {
        ::operator delete(block);
        return;
    }
    const std::size_t c = ClassOf(size);
    auto* b = static_cast<SBlock*>(block);
    SThreadCache* cache = CurrentCache();
    if (cache == nullptr) [[unlikely]] {
        FreeSlow(b, c);
        return;
    }
    SFreeList& list = cache->lists[c];
    b->next = list.head;
    list.head = b;
    AddInUse(cache, -static_cast<long long>(BlockBytes(c)));
    if (++list.count >= 2 * kBatch) [[unlikely]] MoveBatch(list, c);
}

SStatistics Statistics() {
    SLocked locked(g_shared.lock);
    SStatistics s{g_shared.endedInUse, g_shared.reserved};
    for (const SThreadCache* cache = g_shared.caches; cache != nullptr; cache = cache->next)
        s.bytesInUse += cache->inUse.load(std::memory_order_relaxed);
    return s;
}

}  // namespace objectpool

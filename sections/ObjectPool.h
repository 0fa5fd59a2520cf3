#pragma once
// Blocks for the small objects that decoding makes by the thousand: descriptors, loop
// entries, texts and the storage of their loops. A decoded section is some fifty of them,
// each of a few dozen bytes, and the general heap spends more time on them than the
// decoding does. They come instead
// from free lists of fixed block sizes (multiples of 8 bytes up to 256), one set of lists
// per thread, carved from 64 KiB regions; a freed block goes back to the list of the
// thread that frees it, and lists that grow long move in batches to a shared stock that
// other threads draw on. A thread that ends gives its lists and the rest of its region to
// the shared stock. Regions are kept for the life of the process: the memory of a store
// that was cleared serves the next sections.
//
// Larger blocks, over-aligned types and every block of an AddressSanitizer build come
// from the general heap, so that the sanitizer sees each object on its own.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace objectpool {

void* Allocate(std::size_t size);
void Free(void* block, std::size_t size) noexcept;

// Whether blocks come from the lists (false in AddressSanitizer builds).
bool Enabled();

struct SStatistics {
    long long bytesInUse;     // blocks handed out and not freed, over all threads
    long long bytesReserved;  // regions taken from the general heap
};
SStatistics Statistics();

}  // namespace objectpool

// A base that gives a class, and every class derived from it, its blocks from the pool.
// Deleting through a base pointer needs a virtual destructor, as always; it hands the
// size of the whole object to the pool.
class CPooled {
public:
    static void* operator new(std::size_t size) { return objectpool::Allocate(size); }
    static void operator delete(void* block, std::size_t size) noexcept { objectpool::Free(block, size); }
    static void* operator new(std::size_t size, std::align_val_t alignment) {
        return ::operator new(size, alignment);
    }
    static void operator delete(void* block, std::size_t, std::align_val_t alignment) noexcept {
        ::operator delete(block, alignment);
    }

protected:
    CPooled() = default;
    ~CPooled() = default;
};

// The pool for the storage of containers that decoded objects own (their loops of
// entries and descriptors): stateless, so every instance frees what any other made.
template <class T>
struct CPoolAllocator {
    static_assert(alignof(T) <= 8, "pool blocks are aligned to 8 bytes");
    using value_type = T;

    CPoolAllocator() noexcept = default;
    template <class U>
    CPoolAllocator(const CPoolAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(objectpool::Allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { objectpool::Free(p, n * sizeof(T)); }

    friend bool operator==(const CPoolAllocator&, const CPoolAllocator&) noexcept { return true; }
};

// An ordered vector whose storage comes from the pool.
template <class T>
using CPooledVector = std::vector<T, CPoolAllocator<T>>;

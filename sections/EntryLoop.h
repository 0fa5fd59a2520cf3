#pragma once
// Loops of entries inside a descriptor or a section: each entry is built from a
// sub-reader that holds exactly its bytes, and only entries that lie whole within the
// loop are kept. The entries go into a plain vector (entries held by value) or into an
// owned list (entries held through pointers).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "sections/ByteReader.h"
#include "sections/OwnedList.h"

// An entry made from its bytes and whatever else its constructor takes after them.
template <class TEntry, class... Args>
void AppendEntry(std::vector<TEntry>& entries, CByteReader entry, const Args&... args) {
    entries.emplace_back(entry, args...);
}

template <class TEntry, class... Args>
void AppendEntry(COwnedList<TEntry>& entries, CByteReader entry, const Args&... args) {
    entries.Append(std::make_unique<TEntry>(entry, args...));
}

template <class TEntry>
void ReserveEntries(std::vector<TEntry>& entries, size_t n) {
    entries.reserve(entries.size() + n);
}

template <class TEntry>
void ReserveEntries(COwnedList<TEntry>& entries, size_t n) {
    entries.Reserve(n);
}

// The number of entries, sized by sizeOf, that lie whole in the reader from its position
// on, at most `limit`: a first pass over the sizes, so that the vector is sized once.
template <class SizeOf>
size_t CountSizedEntries(CByteReader loop, SizeOf sizeOf, size_t limit = SIZE_MAX) {
    size_t n = 0;
    while (n < limit && !loop.AtEnd()) {
        const size_t size = sizeOf(static_cast<const CByteReader&>(loop));
        if (size == 0 || !loop.Has(size)) break;
        loop.Skip(size);
        ++n;
    }
    return n;
}

// Entries of `size` bytes each, from the reader's position to its end. A last entry that
// is not there whole is dropped.
template <class TList>
void ReadFixedEntries(CByteReader loop, size_t size, TList& entries) {
    if (size != 0) ReserveEntries(entries, loop.Remaining() / size);
    while (loop.Has(size)) AppendEntry(entries, loop.Sub(size));
}

// Entries whose size the entry itself tells, from the reader's position to its end:
// sizeOf(reader) gives the size of the entry at the reader's position, or 0 when the
// bytes that tell it are not there. The loop stops at the first entry that is not
// there whole. Each entry is made from its bytes and args.
template <class TList, class SizeOf, class... Args>
void ReadSizedEntries(CByteReader loop, TList& entries, SizeOf sizeOf, const Args&... args) {
    ReserveEntries(entries, CountSizedEntries(loop, sizeOf));
    while (!loop.AtEnd()) {
        const size_t size = sizeOf(static_cast<const CByteReader&>(loop));
        if (size == 0 || !loop.Has(size)) return;
        AppendEntry(entries, loop.Sub(size), args...);
    }
}

// The size of an entry of `fixed` bytes followed by as many bytes as its length byte at
// offset `lengthAt` (within the fixed part) gives; 0 when the fixed part is not there.
inline size_t LengthPrefixedSize(const CByteReader& at, size_t fixed, size_t lengthAt) {
    return at.Has(fixed) ? fixed + at.Peek(lengthAt) : 0;
}

// The size of an entry of two length-prefixed parts: the first as LengthPrefixedSize
// gives it, then a length byte and as many bytes as it gives; 0 when either length byte
// is not there.
inline size_t TwoPartSize(const CByteReader& at, size_t fixed, size_t lengthAt) {
    const size_t first = LengthPrefixedSize(at, fixed, lengthAt);
    if (first == 0) return 0;
    const size_t second = LengthPrefixedSize(at.From(first), 1, 0);
    return second == 0 ? 0 : first + second;
}

// `count` entries, each sized by sizeOf as above, while they lie whole in the reader; the
// reader moves past the entries read and stays at the first that is not there whole.
// True when all `count` were read.
template <class TList, class SizeOf>
bool ReadCountedEntries(CByteReader& loop, unsigned count, TList& entries, SizeOf sizeOf) {
    ReserveEntries(entries, CountSizedEntries(loop, sizeOf, count));
    for (unsigned i = 0; i < count; ++i) {
        const size_t size = sizeOf(static_cast<const CByteReader&>(loop));
        if (size == 0 || !loop.Has(size)) return false;
        AppendEntry(entries, loop.Sub(size));
    }
    return true;
}

// `count` entries of `size` bytes each, as above.
template <class TList>
bool ReadCountedEntries(CByteReader& loop, unsigned count, size_t size, TList& entries) {
    return ReadCountedEntries(loop, count, entries, [size](const CByteReader&) { return size; });
}

// The entry loop of a section that runs up to the CRC_32: each entry has `fixed` bytes
// and then a descriptor loop of its own, whose length loopLength(entry) gives (a member
// function such as &CSdtService::GetDescriptorsLoopLength). An entry is built wherever its
// fixed bytes are there, from a reader over the rest of the loop; so the last entry, whose
// descriptor loop the end may cut, is kept with its loop cut there, and the walk stops
// after it. Bytes too few for the fixed part at the end are not an entry.
template <class TEntry, class LoopLength>
void ReadEntriesToCrc(CByteReader loop, size_t fixed, COwnedList<TEntry>& entries, LoopLength loopLength) {
    while (loop.Has(fixed)) {
        auto entry = std::make_unique<TEntry>(loop);
        loop.Skip(fixed + std::invoke(loopLength, *entry));
        entries.Append(std::move(entry));
    }
}

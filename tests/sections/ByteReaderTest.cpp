#include "sections/ByteReader.h"

#include <gtest/gtest.h>

#include <vector>

#include "sections/PackedWord.h"

namespace {
const std::vector<uint8_t> kBytes = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC};

CByteReader Over(const std::vector<uint8_t>& bytes) { return CByteReader(bytes.data(), bytes.data() + bytes.size()); }
}  // namespace

TEST(ByteReader, ReadsBigEndianFieldsInOrder) {
    CByteReader r = Over(kBytes);
    EXPECT_EQ(r.U8(), 0x01);
    EXPECT_EQ(r.U16(), 0x2345);
    EXPECT_EQ(r.U24(), 0x6789ABu);
    EXPECT_EQ(r.U32(), 0xCDEFFEDCu);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_FALSE(r.Failed());

    CByteReader wide = Over(kBytes);
    EXPECT_EQ(wide.U40(), 0x0123456789ull);
    EXPECT_EQ(wide.U40(), 0xABCDEFFEDCull);

    CByteReader tail = Over(kBytes);
    tail.Skip(4);
    EXPECT_EQ(tail.U48(), 0x89ABCDEFFEDCull);
    EXPECT_TRUE(tail.AtEnd());
}

// A read that does not fit yields 0, not the bytes that are there, moves to the end and
// marks the reader; later reads stay failed and yield 0 too.
TEST(ByteReader, ShortReadFailsAndStaysFailed) {
    struct SCase {
        const char* name;
        size_t size;
        uint64_t (*read)(CByteReader&);
    };
    const SCase cases[] = {
        {"U8 on 0", 0, [](CByteReader& r) -> uint64_t { return r.U8(); }},
        {"U16 on 1", 1, [](CByteReader& r) -> uint64_t { return r.U16(); }},
        {"U24 on 2", 2, [](CByteReader& r) -> uint64_t { return r.U24(); }},
        {"U32 on 3", 3, [](CByteReader& r) -> uint64_t { return r.U32(); }},
        {"U40 on 4", 4, [](CByteReader& r) -> uint64_t { return r.U40(); }},
        {"U48 on 5", 5, [](CByteReader& r) -> uint64_t { return r.U48(); }},
        {"Skip 6 on 5", 5, [](CByteReader& r) -> uint64_t { r.Skip(6); return 0; }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(kBytes.begin(), kBytes.begin() + static_cast<std::ptrdiff_t>(c.size));
        CByteReader r = Over(bytes);
        EXPECT_EQ(c.read(r), 0u);
        EXPECT_TRUE(r.Failed());
        EXPECT_TRUE(r.AtEnd());
        EXPECT_EQ(r.U8(), 0);
        EXPECT_TRUE(r.Failed());
    }
}

TEST(ByteReader, FailureIsStickyEvenWhenLaterReadsWouldFit) {
    CByteReader r = Over(kBytes);
    r.Skip(8);
    EXPECT_EQ(r.U32(), 0u);  // 2 bytes left: fails
    EXPECT_TRUE(r.Failed());
    EXPECT_EQ(r.U8(), 0);  // the remaining bytes were given up
    EXPECT_EQ(r.Remaining(), 0u);
    EXPECT_TRUE(r.Failed());
}

TEST(ByteReader, PeekDoesNotMoveAndYieldsZeroPastTheEnd) {
    CByteReader r(kBytes.data(), static_cast<size_t>(3));
    EXPECT_EQ(r.Peek(), 0x01);
    EXPECT_EQ(r.Peek(2), 0x45);
    EXPECT_EQ(r.Peek(3), 0);  // byte 3 exists in memory but not in the reader
    EXPECT_EQ(r.Remaining(), 3u);
    EXPECT_FALSE(r.Failed());
}

TEST(ByteReader, SubReaderIsBoundedByItsLength) {
    CByteReader parent = Over(kBytes);
    parent.Skip(1);
    CByteReader sub = parent.Sub(2);
    EXPECT_EQ(sub.Remaining(), 2u);
    EXPECT_EQ(parent.Remaining(), 7u);  // the parent moved past the sub-reader's bytes

    // The sub-reader cannot read into its parent's next bytes.
    EXPECT_EQ(sub.U24(), 0u);
    EXPECT_TRUE(sub.Failed());
    EXPECT_EQ(sub.Peek(), 0);
    // ... and its failure is its own.
    EXPECT_FALSE(parent.Failed());
    EXPECT_EQ(parent.U8(), 0x67);
}

TEST(ByteReader, SubReaderIsClippedToWhatTheParentHolds) {
    CByteReader parent = Over(kBytes);
    parent.Skip(7);
    CByteReader sub = parent.Sub(200);
    EXPECT_EQ(sub.Remaining(), 3u);
    EXPECT_FALSE(sub.Failed());
    EXPECT_EQ(sub.U24(), 0xEFFEDCu);
    EXPECT_TRUE(parent.Failed());
    EXPECT_TRUE(parent.AtEnd());

    // A sub-reader of a failed or exhausted reader is empty.
    CByteReader empty = parent.Sub(4);
    EXPECT_TRUE(empty.AtEnd());
    EXPECT_EQ(empty.U8(), 0);

    // What is taken from a failed reader is failed too, and the mark stays on copies.
    for (CByteReader taken : {parent.Sub(0), parent.From(0), CByteReader(parent)}) {
        EXPECT_TRUE(taken.Failed());
        EXPECT_TRUE(taken.AtEnd());
        EXPECT_EQ(taken.Peek(), 0);
    }
}

TEST(ByteReader, FromGivesTheTailWithoutMoving) {
    CByteReader r = Over(kBytes);
    CByteReader tail = r.From(8);
    EXPECT_EQ(tail.U16(), 0xFEDC);
    EXPECT_EQ(r.Remaining(), kBytes.size());
    EXPECT_TRUE(r.From(10).AtEnd());
    EXPECT_TRUE(r.From(11).AtEnd());
    EXPECT_FALSE(r.Failed());
}

TEST(ByteReader, BytesAndTextCopyOnlyWhatIsThere) {
    CByteReader r = Over(kBytes);
    EXPECT_EQ(r.Bytes(2), (std::vector<uint8_t>{0x01, 0x23}));
    EXPECT_FALSE(r.Failed());
    EXPECT_EQ(r.Bytes(20).size(), 8u);
    EXPECT_TRUE(r.Failed());

    const std::vector<uint8_t> text = {'e', 'n', 'g', 0x00, 'x'};
    CByteReader t = Over(text);
    EXPECT_EQ(t.Text(3), "eng");
    EXPECT_EQ(t.Text(1), std::string(1, '\0'));  // bytes kept as they stand
    EXPECT_EQ(t.Text(5), "x");
    EXPECT_TRUE(t.Failed());

    CByteReader rest = Over(kBytes);
    rest.Skip(9);
    EXPECT_EQ(rest.Rest(), (std::vector<uint8_t>{0xDC}));
    EXPECT_FALSE(rest.Failed());
}

TEST(ByteReader, EmptyAndInvertedRangesReadNothing) {
    CByteReader none;
    EXPECT_EQ(none.Remaining(), 0u);
    EXPECT_EQ(none.U32(), 0u);
    EXPECT_TRUE(none.Failed());
    EXPECT_TRUE(none.Sub(3).AtEnd());
    EXPECT_TRUE(none.From(0).AtEnd());

    CByteReader inverted(kBytes.data() + 4, kBytes.data());
    EXPECT_EQ(inverted.Remaining(), 0u);
    EXPECT_EQ(inverted.U8(), 0);
    EXPECT_TRUE(inverted.Failed());
}

// Packed fields read from the top bit down, by position or one after the other; a word
// read whole reads 0 everywhere when its bytes are not all there, a word taken byte by
// byte keeps the fields of the bytes it holds.
TEST(PackedWord, FieldsFromTheTopDown) {
    const uint8_t bytes[] = {0xE1, 0x2C, 0xF0};  // 111 0000100101100 ...
    CByteReader r(bytes, sizeof bytes);
    CPackedWord word = CPackedWord::Read(r, 2);
    EXPECT_EQ(r.Remaining(), 1u);
    EXPECT_EQ(word.Field(3, 13), 0x012Cu);
    EXPECT_EQ(word.Field(0, 3), 7u);
    EXPECT_EQ(word.Bits(1), 1u);
    word.Skip(2);
    EXPECT_EQ(word.Bits(1), 0u);
    EXPECT_EQ(word.Bits(12), 0x12Cu);
    EXPECT_EQ(word.Bits(1), 0u);  // past the word
    EXPECT_EQ(CPackedWord::Peek(CByteReader(bytes, sizeof bytes), 1, 2).Field(4, 12), 0xCF0u);

    CByteReader shortWhole(bytes, 1);
    EXPECT_EQ(CPackedWord::Read(shortWhole, 2).Field(0, 3), 0u);
    EXPECT_TRUE(shortWhole.Failed());

    CByteReader shortBytes(bytes, 1);
    const CPackedWord partial(shortBytes, 2);
    EXPECT_FALSE(shortBytes.Failed());
    EXPECT_EQ(partial.Field(0, 8), 0xE1u);
    EXPECT_EQ(partial.Field(4, 8), 0u);  // runs into the missing byte
}

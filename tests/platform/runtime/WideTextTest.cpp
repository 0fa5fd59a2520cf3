// Wide names and the bytes of paths: any byte string comes back from its wide form, and
// what is no UTF-8 is shown escaped.

#include "platform/runtime/WideText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WideText, AnyBytesComeBackFromTheWideFormAndAreShownEscaped) {
    const struct {
        const char* name;
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"ASCII", "dir/in.ts", "dir/in.ts"},
        {"UTF-8 of 2, 3 and 4 bytes", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xBA", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xBA"},
        {"a Latin-1 byte", "caf\xE9.ts", "caf\\xE9.ts"},
        {"an overlong NUL", "a\xC0\x80z", "a\\xC0\\x80z"},
        {"an encoded surrogate", "\xED\xB2\x80", "\\xED\\xB2\\x80"},
        {"a sequence cut by the end", "a\xE2\x82", "a\\xE2\\x82"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"a stray continuation byte", "\x80x", "\\x80x"},
        {"a terminal escape and a newline", "a\x1B[2J\nb\x7F", "a\\x1B[2J\\x0Ab\\x7F"},
        {"a C1 control in UTF-8", "a\xC2\x9B" "b", "a\\xC2\\x9Bb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The encoded surrogate row guards the round trip: ED B2 80 is the three-byte pattern of
        // U+DC80, so decoding it as one character would make it come back as the single byte 0x80.
        const std::wstring wide = Utf8ToWide(c.bytes);
        std::string back;
        ASSERT_TRUE(WideToUtf8(wide.c_str(), back));
        EXPECT_EQ(back, c.bytes);
        EXPECT_EQ(DisplayName(c.bytes), c.shown);
    }
    // A byte outside valid UTF-8 becomes the lone surrogate 0xDC00 plus its value, here 0xDC00 +
    // 0xE9 = 0xDCE9, while valid C3 A9 becomes U+00E9.
    EXPECT_EQ(Utf8ToWide("caf\xE9"), std::wstring(L"caf\xDCE9"));
    EXPECT_EQ(Utf8ToWide("caf\xC3\xA9"), std::wstring(L"caf\x00E9"));
}

TEST(WideText, SurrogatesThatStandForNoByteAreRefused) {
    std::string out;
    // 0xD800 lies below the escape range, 0xDC10 would stand for 0x10, which is ASCII and needs no
    // escape, and 0xDFFF minus 0xDC00 is 0x3FF, too large for a byte.
    for (const wchar_t* text : {L"a\xD800", L"\xDC10", L"\xDFFF"}) EXPECT_FALSE(WideToUtf8(text, out));
}

// A long name keeps its start and its end, cut where no UTF-8 sequence goes on; a short
// one is shown whole.
TEST(WideText, ALongNameIsShortenedInTheMiddleBetweenCharacters) {
    const std::string euro = "\xE2\x82\xAC";
    EXPECT_EQ(ShortDisplayName(std::string(200, 'a')), std::string(200, 'a'));
    EXPECT_EQ(ShortDisplayName("caf\xE9" + std::string(196, 'a')), "caf\\xE9" + std::string(196, 'a'));
    std::string name = std::string(95, 'h');
    for (int i = 0; i < 100; ++i) name += euro;
    name += "\xE9";
    const std::string shown = ShortDisplayName(name);
    // 95 bytes and the euro sign that starts at 95 does not fit in 96: the head stops at 95;
    // the tail begins at the first whole sign of the last 96 bytes.
    EXPECT_EQ(shown.substr(0, 98), std::string(95, 'h') + "...");
    std::string tail;
    for (int i = 0; i < 31; ++i) tail += euro;
    EXPECT_EQ(shown.substr(98), tail + "\\xE9");
}

}  // namespace

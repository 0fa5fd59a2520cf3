#include "dvb/DvbString.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/Environment.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Decode(const Bytes& field) {
    return CDvbString(CByteReader(field.data(), field.size())).GetText();
}

// A two-byte text: selector 0x11, then the codes big-endian.
Bytes Wide(const std::vector<uint16_t>& codes) {
    Bytes field = {0x11};
    for (uint16_t c : codes) {
        field.push_back(static_cast<uint8_t>(c >> 8));
        field.push_back(static_cast<uint8_t>(c));
    }
    return field;
}

std::string Repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

struct SCase {
    const char* name;
    Bytes field;
    std::string text;
};

}  // namespace

TEST(DvbString, FieldsDecodeToTheirDisplayText) {
    const SCase cases[] = {
        {"one-byte table selector is not shown", {0x05, 0x41, 0x42}, "AB"},
        {"CR/LF code", {0x41, 0x8A, 0x42}, "A\r\nB"},
        {"emphasis on and off dropped", {0x86, 0x4E, 0x65, 0x77, 0x73, 0x87}, "News"},
        {"0x9F dropped, 0xA0 kept", {0x41, 0x9F, 0x42, 0xA0}, "AB\xA0"},
        {"selector alone", {0x01}, ""},
        {"reserved selector 0x1F, 8-bit form", {0x1F, 0x41, 0x86, 0x42}, "AB"},
        {"leading zero byte is the first character", {0x00, 0x41}, std::string("\0A", 2)},
        {"16-bit CR/LF", {0x11, 0x00, 0x41, 0xE0, 0x8A, 0x00, 0x42}, "A\r\nB"},
        {"16-bit control codes dropped", {0x11, 0x00, 0x41, 0xE0, 0x86, 0x00, 0x42, 0xE0, 0x9F}, "AB"},
        {"other two-byte tables", {0x14, 0x00, 0x41, 0x00, 0x42}, "AB"},
        {"8859 selector with its three-byte prefix", {0x10, 0x00, 0x01, 0x00, 0x41, 0x00, 0x42}, "AB"},
        {"8859 prefix longer than the field", {0x10, 0x00}, ""},
        {"8859 prefix and nothing else", {0x10, 0x00, 0x05}, ""},
        {"odd last byte dropped", {0x11, 0x00, 0x41, 0x42}, "A"},
        {"zero code ends a 16-bit text", {0x11, 0x00, 0x41, 0x00, 0x00, 0x00, 0x42}, "A"},
        {"UTF-8 kept as it stands", {0x15, 0xC3, 0xA9}, "\xC3\xA9"},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(Decode(c.field), c.text) << c.name;
    }
}

TEST(DvbString, EightBitFormDropsEveryControlCodeButCrLf) {
    Bytes field;
    for (int b = 0x7F; b <= 0xA0; ++b) field.push_back(static_cast<uint8_t>(b));
    EXPECT_EQ(Decode(field), "\x7F\r\n\xA0");
}

// In a UTF-8 text, 0x80 to 0xBF are continuation bytes: dropping them as control codes
// would break Cyrillic, Greek and most accented letters.
TEST(DvbString, Utf8KeepsContinuationBytesAndReadsTheControlCharacters) {
    EXPECT_EQ(Decode({0x15, 0xD0, 0x90, 0xCE, 0x91, 0xC4, 0x80}), "\xD0\x90\xCE\x91\xC4\x80");
    EXPECT_EQ(Decode({0x15, 0x41, 0xEE, 0x82, 0x8A, 0x42, 0xEE, 0x82, 0x86, 0xEE, 0x82, 0x9F}), "A\r\nB");
    EXPECT_EQ(Decode({0x15, 0xE4, 0xB8, 0xAD}), "\xE4\xB8\xAD");
    // Bytes outside a well-formed character follow the 8-bit rule.
    EXPECT_EQ(Decode({0x15, 0x41, 0x86, 0x42, 0x8A}), "AB\r\n");
    EXPECT_EQ(Decode({0x15, 0xC3, 0x41, 0xEE, 0x82}), "\xC3" "A\xEE");
}

TEST(DvbString, LengthTakesTheFieldFromTheReader) {
    const Bytes bytes = {0x05, 0x41, 0x42, 0x02, 0x43, 0x44};
    CByteReader reader(bytes.data(), bytes.size());
    CDvbString first(reader, 3);
    CDvbString none(reader, 0);
    CDvbString negative(reader, -4);
    EXPECT_EQ(first.GetText(), "AB");
    EXPECT_EQ(none.GetText(), "");
    EXPECT_EQ(negative.GetText(), "");
    EXPECT_EQ(reader.Remaining(), 3u);
    CDvbString second(reader, 3);
    EXPECT_EQ(second.GetText(), "CD");
    EXPECT_FALSE(reader.Failed());
}

TEST(DvbString, LengthPastTheEndIsCutToTheBytesThatRemain) {
    const Bytes bytes = {0x11, 0x00, 0x41, 0x00, 0x42, 0x00};
    CByteReader reader(bytes.data(), bytes.size());
    CDvbString text(reader, 255);
    EXPECT_EQ(text.GetText(), "AB");
    EXPECT_TRUE(reader.Failed());
    EXPECT_TRUE(reader.AtEnd());
}

TEST(DvbString, LongestEightBitFieldDoublesAtMost) {
    EXPECT_EQ(Decode(Bytes(255, 0x8A)), Repeat("\r\n", 255));
    Bytes field(255, 0x41);
    field[0] = 0x05;
    EXPECT_EQ(Decode(field), std::string(254, 'A'));
}

TEST(DvbString, SixteenBitWorkingBufferIsCutToFit) {
    // The longest field: 127 CR/LF codes make 254 characters.
    EXPECT_EQ(Decode(Wide(std::vector<uint16_t>(127, 0xE08A))), Repeat("\r\n", 127));
    // Longer fields are cut at 255 characters; a CR/LF pair is never split.
    EXPECT_EQ(Decode(Wide(std::vector<uint16_t>(300, 0x0041))), std::string(255, 'A'));
    std::vector<uint16_t> codes(253, 0x0041);
    codes.push_back(0xE08A);
    EXPECT_EQ(Decode(Wide(codes)), std::string(253, 'A') + "\r\n");
    codes.insert(codes.begin(), 0x0041);
    EXPECT_EQ(Decode(Wide(codes)), std::string(254, 'A'));
}

// The conversion uses the current locale; these cases pin it to a known one after the
// first two-byte text has made its one selection of the user's default locale.
class DvbStringInLocale : public ::testing::Test {
protected:
    void SetUp() override {
        Decode({0x11, 0x00, 0x41});
        m_saved = std::setlocale(LC_ALL, nullptr);
    }
    void TearDown() override { std::setlocale(LC_ALL, m_saved.c_str()); }
    bool Use(const char* name) { return std::setlocale(LC_ALL, name) != nullptr; }

    std::string m_saved;
};

TEST_F(DvbStringInLocale, Utf8LocaleGivesUtf8Text) {
    if (!Use("C.UTF-8")) GTEST_SKIP() << kNoUtf8Locale;
    EXPECT_EQ(Decode(Wide({0x0041, 0x00E9, 0x4E2D})), "A\xC3\xA9\xE4\xB8\xAD");
    // A code the locale cannot convert (a lone surrogate) shows as '?'; the rest stays.
    EXPECT_EQ(Decode(Wide({0x0041, 0xD800, 0x0042})), "A?B");
}

TEST_F(DvbStringInLocale, Utf8ResultIsCutAtACharacterBoundary) {
    if (!Use("C.UTF-8")) GTEST_SKIP() << kNoUtf8Locale;
    // The longest field of three-byte characters fits whole.
    EXPECT_EQ(Decode(Wide(std::vector<uint16_t>(127, 0x4E2D))), Repeat("\xE4\xB8\xAD", 127));
    // 255 of them do not: 170 whole characters fill 510 of the 511 bytes.
    std::string text = Decode(Wide(std::vector<uint16_t>(255, 0x4E2D)));
    EXPECT_EQ(text, Repeat("\xE4\xB8\xAD", 170));
}

TEST_F(DvbStringInLocale, CharacterTheLocaleCannotShowBecomesQuestionMark) {
    ASSERT_TRUE(Use("C"));
#ifdef _WIN32
    // The Windows C runtime's C locale shows every code below 0x100 as the byte of the
    // same value; above that it shows none.
    EXPECT_EQ(Decode(Wide({0x00E9, 0x0041, 0x4E2D, 0x0042})), "\xE9" "A?B");
#else
    EXPECT_EQ(Decode(Wide({0x00E9, 0x0041, 0x4E2D, 0x0042})), "?A?B");
#endif
}

// The first two-byte text selects the user's default locale, all categories, once for the
// process; one-byte texts leave the locale alone. Run in a fresh process so that no
// earlier text has made the selection yet.
TEST(DvbStringDeathTest, FirstTwoByteTextSelectsTheUserLocaleOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#ifdef _WIN32
    // The Windows C runtime takes the user's default locale from the system, not from
    // LC_ALL, and has no UTF-8 locale: the selection is checked by the name it gives.
    const char* user = std::setlocale(LC_ALL, "");
    ASSERT_NE(user, nullptr);
    const std::string userLocale = user;
    std::setlocale(LC_ALL, "C");
    if (userLocale == "C") GTEST_SKIP() << "the user's default locale is the C locale";
    EXPECT_EXIT(
        {
            auto current = [] { return std::string(std::setlocale(LC_ALL, nullptr)); };
            if (Decode({0x05, 0xE9}) != "\xE9" || current() != "C") std::exit(1);
            Decode(Wide({0x00E9}));
            if (current() != userLocale) std::exit(2);
            std::setlocale(LC_ALL, "C");
            if (Decode(Wide({0x00E9})) != "\xE9" || current() != "C") std::exit(4);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
#else
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << kNoUtf8Locale;
    std::setlocale(LC_ALL, "C");
    EXPECT_EXIT(
        {
            SetEnvironment("LC_ALL", "C.UTF-8");
            auto current = [] { return std::string(std::setlocale(LC_ALL, nullptr)); };
            if (Decode({0x05, 0xE9}) != "\xE9" || current() != "C") std::exit(1);
            if (Decode(Wide({0x00E9})) != "\xC3\xA9" || current() != "C.UTF-8") std::exit(2);
            if (std::string(std::setlocale(LC_NUMERIC, nullptr)) != "C.UTF-8") std::exit(3);
            std::setlocale(LC_ALL, "C");
            if (Decode(Wide({0x00E9})) != "?" || current() != "C") std::exit(4);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

// Plain runs are scanned eight bytes at a time: a control code or a UTF-8 character at any
// place of a long text, and bytes just outside 0x80 to 0x9F, must come out as the one-byte
// rule gives them.
TEST(DvbString, ControlCodesAndCharactersAtEveryPlaceOfALongText) {
    for (size_t length : {1u, 7u, 8u, 9u, 16u, 23u, 40u}) {
        for (size_t at = 0; at < length; ++at) {
            for (uint8_t special : {0x7F, 0x80, 0x86, 0x8A, 0x9F, 0xA0, 0xE0}) {
                Bytes field(length, 'a');
                field[at] = special;
                std::string expected(at, 'a');
                if (special == 0x8A) expected += "\r\n";
                else if (special < 0x80 || special > 0x9F) expected += static_cast<char>(special);
                expected += std::string(length - at - 1, 'a');
                EXPECT_EQ(Decode(field), expected) << "length " << length << ", 0x" << std::hex << int{special}
                                                   << " at " << std::dec << at;
            }
            // UTF-8: a two-byte character at the place, whole when both bytes are there.
            Bytes utf8(length, 'a');
            utf8.insert(utf8.begin(), 0x15);
            utf8[1 + at] = 0xC3;
            if (at + 1 < length) utf8[2 + at] = 0xA9;
            std::string expected(at, 'a');
            expected += at + 1 < length ? "\xC3\xA9" : "\xC3";
            if (at + 2 < length) expected += std::string(length - at - 2, 'a');
            EXPECT_EQ(Decode(utf8), expected) << "UTF-8, length " << length << ", at " << at;
        }
    }
}

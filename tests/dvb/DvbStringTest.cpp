#include "dvb/DvbString.h"

#include "dvb/CharacterTables.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Environment.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Decode(const Bytes& field) {
    return CDvbString(CByteReader(field.data(), field.size())).GetText();
}

std::string Text(const Bytes& field, std::string_view language = {}) {
    return CDvbString(CByteReader(field.data(), field.size()), language).GetUtf8();
}

Bytes Field(std::initializer_list<uint8_t> selector, std::string_view characters) {
    Bytes field(selector);
    field.insert(field.end(), characters.begin(), characters.end());
    return field;
}

// U+FFFD in UTF-8.
#define FFFD "\xEF\xBF\xBD"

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

TEST(DvbString, LongestSixteenBitFieldIsWholeInUtf8) {
    EXPECT_EQ(Decode(Wide(std::vector<uint16_t>(127, 0xE08A))), Repeat("\r\n", 127));
    EXPECT_EQ(Decode(Wide(std::vector<uint16_t>(127, 0x4E2D))), Repeat("\xE4\xB8\xAD", 127));
    // Display bytes and text alike: UTF-8 whatever the locale, a lone surrogate U+FFFD.
    EXPECT_EQ(Decode(Wide({0x0041, 0x00E9, 0xD800, 0x0042})), "A\xC3\xA9\xEF\xBF\xBD" "B");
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

// Each table from its selector: a few characters, the line break (0x8A, 0xE08A in the
// two-byte tables), a dropped control code and a byte that does not decode, which is U+FFFD
// and leaves the character after it standing.
TEST(DvbStringText, EveryCharacterTableDecodesFromItsSelector) {
    const struct {
        const char* name;
        Bytes field;
        std::string text;
    } cases[] = {
        {"0x01 ISO 8859-5", Field({0x01}, "\xBF\xE0\x8A\x86\xD8"), "\xD0\x9F\xD1\x80\r\n\xD0\xB8"},
        {"0x02 ISO 8859-6", Field({0x02}, "\xD3\xA1\xC7\x8A"), "\xD8\xB3" FFFD "\xD8\xA7\r\n"},
        {"0x03 ISO 8859-7", Field({0x03}, "\xC5\xEB\xAE\xDC\x8A"), "\xCE\x95\xCE\xBB" FFFD "\xCE\xAC\r\n"},
        {"0x04 ISO 8859-8", Field({0x04}, "\xF9\xA1\xEC"), "\xD7\xA9" FFFD "\xD7\x9C"},
        {"0x05 ISO 8859-9", Field({0x05}, "c\xF4te \xF0\xFE\xFD\x8A"), "c\xC3\xB4te \xC4\x9F\xC5\x9F\xC4\xB1\r\n"},
        {"0x06 ISO 8859-10", Field({0x06}, "\xA1\xBF"), "\xC4\x84\xC5\x8B"},
        {"0x07 ISO 8859-11", Field({0x07}, "\xCA\xDB\xC7"), "\xE0\xB8\xAA" FFFD "\xE0\xB8\xA7"},
        {"0x09 ISO 8859-13", Field({0x09}, "\xE0\xE8\x8A\xE6"), "\xC4\x85\xC4\x8D\r\n\xC4\x99"},
        {"0x0A ISO 8859-14", Field({0x0A}, "\xA1x"), "\xE1\xB8\x82x"},
        {"0x0B ISO 8859-15", Field({0x0B}, "5\xA4"), "5\xE2\x82\xAC"},
        {"0x10 ISO 8859-2", Field({0x10, 0x00, 0x02}, "P\xF8\xEDli\xB9\x8A"), "P\xC5\x99\xC3\xADli\xC5\xA1\r\n"},
        {"0x10 ISO 8859-3", Field({0x10, 0x00, 0x03}, "\xA5\xA6"), FFFD "\xC4\xA4"},
        {"0x10 ISO 8859-1", Field({0x10, 0x00, 0x01}, "\xE9t\xE9"), "\xC3\xA9t\xC3\xA9"},
        {"0x11 BMP", {0x11, 0x04, 0x1F, 0xE0, 0x8A, 0xD8, 0x00, 0x00, 0x41, 0xE0, 0x86, 0x4E, 0x2D, 0x42},
         "\xD0\x9F\r\n" FFFD "A\xE4\xB8\xAD" FFFD},
        {"0x12 KS X 1001", Field({0x12}, "\xC7\xD1\x8A\xB1\xB9\xE0\x8A" "A\xA2\xFE" "B\xC7"),
         "\xED\x95\x9C\r\n\xEA\xB5\xAD\r\nA" FFFD "B" FFFD},
        {"0x13 GB 2312", Field({0x13}, "\xD6\xD0\xCE\xC4\xE0\x8A\xD6" "A\x86"), "\xE4\xB8\xAD\xE6\x96\x87\r\n" FFFD "A"},
        {"0x14 Big5", Field({0x14}, "\xA4\xA4\xA4\xE5\x8A\xA4" "A" "\xFA\x41"), "\xE4\xB8\xAD\xE6\x96\x87\r\n\xE4\xB9\x99" FFFD "A"},
        {"0x15 UTF-8", Field({0x15}, "\xC3\xA9\xEE\x82\x8A\xFF" "A\xC3" "B\xC2\x8A\xC2\x86"), "\xC3\xA9\r\n" FFFD "A" FFFD "B\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(c.field), c.text) << c.name;
}

// The display bytes of a one-byte table stay as they always were; the text beside them is
// the same object where the two agree.
TEST(DvbStringText, DisplayBytesStayBesideTheText) {
    const Bytes field = Field({0x05}, "M\xE9t\xE9o");
    CDvbString text(CByteReader(field.data(), field.size()));
    EXPECT_EQ(text.GetText(), "M\xE9t\xE9o");
    EXPECT_EQ(text.GetUtf8(), "M\xC3\xA9t\xC3\xA9o");
    const Bytes plain = Field({}, "News");
    CDvbString ascii(CByteReader(plain.data(), plain.size()));
    EXPECT_EQ(&ascii.GetUtf8(), &ascii.GetText());
}

// A text without a selector reads as ISO 6937 where the text shows it, else as ISO 8859-1.
TEST(DvbStringText, DefaultTableReadsByTheEvidenceOfTheText) {
    const struct {
        const char* bytes;
        const char* language;
        const char* text;
    } cases[] = {
        // ISO 6937: a diacritic that composes, where ISO 8859-1 would put a capital in a word.
        {"f\xC8ur", "", "f\xC3\xBCr"},
        {"\xC8Uberblick", "", "\xC3\x9C" "berblick"},
        {"Gr\xC8u\xFB" "e aus K\xC8oln", "deu", "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln"},
        {"Caf\xC2" "e", "", "Caf\xC3\xA9"},
        {"\xAAHallo\xBA", "", "\xE2\x80\x9CHallo\xE2\x80\x9D"},  // quotation marks, not ordinals
        {"it\xB9s", "eng", "it\xE2\x80\x99s"},
        {"5 \xA4", "", "5 \xE2\x82\xAC"},  // the euro sign
        // ISO 8859-1: nothing odd in its reading.
        {"M\xE9t\xE9o \xE0 la carte", "", "M\xC3\xA9t\xC3\xA9o \xC3\xA0 la carte"},
        {"FRAN\xC7" "AIS", "fra", "FRAN\xC3\x87" "AIS"},
        {"\xC9" "cole", "fra", "\xC3\x89" "cole"},
        {"\xC4nderung", "deu", "\xC3\x84nderung"},
        {"Espa\xF1" "a", "spa", "Espa\xC3\xB1" "a"},
        {"1\xAA parte", "", "1\xC2\xAA parte"},
        // The language decides where the two readings are alike: ß in German, û otherwise.
        {"Stra\xFB" "e", "deu", "Stra\xC3\x9F" "e"},
        {"Stra\xFB" "e", "", "Stra\xC3\xBB" "e"},
        {"Bj\xF6rk", "isl", "Bj\xC3\xB6rk"},
        // A name from another language: a letter foreign to the text's language, where the
        // other reading would glue a symbol to the word.
        {"Le retour de \xD1" "and\xFA", "fra", "Le retour de \xC3\x91" "and\xC3\xBA"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(Field({}, c.bytes), c.language), c.text) << c.bytes;
}

TEST(DvbStringText, Iso6937ComposesDiacriticsAndShowsTheUndecodable) {
    const CDefaultTableScope scope({false, {ECharacterTable::kIso6937, 0}});
    // A diacritic with a space is the spacing mark; with nothing it composes with, and at the
    // end, U+FFFD, the next byte read on its own. 0xC9 is the diaeresis too.
    EXPECT_EQ(Text(Field({}, "\xC2" "e\xC8 \xC8x\xC9o\xCF")), "\xC3\xA9\xC2\xA8" FFFD "x\xC3\xB6" FFFD);
    EXPECT_EQ(Text(Field({}, "\xA6\xCC" "a\xE2\xF5\x8A")), FFFD FFFD "a\xC4\x90\xC4\xB1\r\n");
    // Forced, even where ISO 8859-1 would have read better.
    EXPECT_EQ(Text(Field({}, "M\xE9t\xE9o")), "M\xC3\x98t\xC3\x98o");
}

TEST(DvbStringText, DefaultTableByNameForcesOneReading) {
    SDefaultTable table;
    ASSERT_TRUE(DefaultTableByName("iso8859-5", table));
    {
        const CDefaultTableScope scope(table);
        EXPECT_EQ(Text(Field({}, "\xBF\xE0")), "\xD0\x9F\xD1\x80");
        // A selector still names its own table.
        EXPECT_EQ(Text(Field({0x05}, "\xF0")), "\xC4\x9F");
    }
    ASSERT_TRUE(DefaultTableByName("utf-8", table));
    {
        const CDefaultTableScope scope(table);
        EXPECT_EQ(Text(Field({}, "\xC3\xA9\xE9")), "\xC3\xA9" FFFD);
        // Reserved selectors are skipped and their bytes read in the default table.
        EXPECT_EQ(Text(Field({0x0C}, "\xC3\xA9")), "\xC3\xA9");
        EXPECT_EQ(Text(Field({0x10, 0x00, 0x0C}, "\xC3\xA9")), "\xC3\xA9");
    }
    EXPECT_EQ(Text(Field({}, "\xC3\xA9")), "\xC3\x83\xC2\xA9");  // the evidence again, outside the scopes
    for (const char* name : {"iso6937", "iso8859-1", "iso8859-15", "utf-8", ""}) {
        ASSERT_TRUE(DefaultTableByName(name, table)) << name;
        EXPECT_EQ(DefaultTableName(table), name);
    }
    for (const char* name : {"iso8859-12", "iso8859-16", "iso8859-0", "iso8859-01", "iso8859-", "latin1", "UTF-8"})
        EXPECT_FALSE(DefaultTableByName(name, table)) << name;
}

// Decoding neither reads nor changes the host's locale: a host that formats numbers in its
// own locale (here German, with its decimal comma) formats them the same after a two-byte
// text, and a host in the C locale stays there whatever the user's locale is.
TEST(DvbStringText, HostLocaleIsLeftAsTheHostSetIt) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
#ifdef _WIN32
    const char* german = "German_Germany.1252";
    if (std::setlocale(LC_ALL, german) == nullptr) GTEST_SKIP() << "no German locale in this C runtime";
#else
    const char* german = "de_DE.UTF-8";
    if (std::setlocale(LC_ALL, german) == nullptr) {
        // Made for the test where the system has none.
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kestrival-test-locales";
        std::filesystem::create_directories(dir);
        const std::string command = "localedef -i de_DE -f UTF-8 '" + (dir / german).string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0 || (SetEnvironment("LOCPATH", dir.string().c_str()), false) ||
            std::setlocale(LC_ALL, german) == nullptr)
            GTEST_SKIP() << "no de_DE.UTF-8 locale, and localedef could not make one";
    }
    SetEnvironment("LC_ALL", german);
#endif
    auto number = [] {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", 1234.5);
        return std::string(text);
    };
    const std::string beforeName = std::setlocale(LC_ALL, nullptr);
    EXPECT_EQ(number(), "1234,5");
    EXPECT_EQ(Text(Wide({0x0041, 0x00E9, 0x4E2D})), "A\xC3\xA9\xE4\xB8\xAD");
    EXPECT_EQ(Decode(Wide({0x00E9})), "\xC3\xA9");
    EXPECT_EQ(number(), "1234,5");
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), beforeName);

    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(number(), "1234.5");
    EXPECT_EQ(Text(Wide({0x00E9})), "\xC3\xA9");
    EXPECT_EQ(number(), "1234.5");
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
#ifndef _WIN32
    UnsetEnvironment("LC_ALL");
#endif
    std::setlocale(LC_ALL, saved.c_str());
}

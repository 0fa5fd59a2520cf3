/*
 * Tests the conversion between GUIDs and their braced text, and the comparison of GUIDs. Some
 * checks are static_asserts, so a parser that breaks there stops the build, while the others parse
 * and format at run time. The accepted text has 38 characters: 32 hex digits, four dashes and two
 * braces.
 */
#include "platform/base/Guid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

// GoogleTest finds this by argument-dependent lookup, which searches the namespace of GUID. It
// therefore has to stay in the global namespace and outside the unnamed one below.
void PrintTo(const GUID& guid, std::ostream* os) { *os << GuidToString(guid); }

namespace {

// Identifiers defined from their text must equal the same values written out field by field.
constexpr GUID kPsiTableInfo = MakeGuid("{23C27B03-759E-40E7-820C-E15B2519C02A}");
// The last two text groups share Data4: 820C fills its first two bytes and E15B2519C02A the other
// six.
constexpr GUID kPsiTableInfoFields = {0x23C27B03, 0x759E, 0x40E7, {0x82, 0x0C, 0xE1, 0x5B, 0x25, 0x19, 0xC0, 0x2A}};
// The system's operator== is not constexpr, so the compile-time checks compare the fields.
constexpr bool SameFields(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) return false;
    }
    return true;
}
static_assert(SameFields(kPsiTableInfo, kPsiTableInfoFields));
// Lower-case digits must give the same value as upper-case ones.
static_assert(SameFields(MakeGuid("{23c27b03-759e-40e7-820c-e15b2519c02a}"), kPsiTableInfo));

// IID_IUnknown and GUID_NULL are the system's (defined in its GUID library) on Windows.
TEST(GuidTest, WellKnownIdentifiers) {
    EXPECT_EQ(GuidToString(IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");
    EXPECT_EQ(GuidToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
    EXPECT_FALSE(IID_IUnknown == GUID_NULL);
    EXPECT_TRUE(IID_IUnknown != GUID_NULL);
    EXPECT_TRUE(IsEqualGUID(kPsiTableInfo, kPsiTableInfoFields));
}

// Drops the parsed value and keeps only the verdict. Its use in static_assert forces both the
// accepting and the rejecting path of ParseGuid to be constant expressions.
constexpr BOOL ParsesAtCompileTime(std::string_view text) {
    GUID guid{};
    return ParseGuid(text, &guid);
}
static_assert(ParsesAtCompileTime("{AFB6C280-2C41-11D3-8A60-0000F81E0E4A}"));
// The last group has 11 digits, not 12.
static_assert(!ParsesAtCompileTime("{AFB6C280-2C41-11D3-8A60-0000F81E0E4}"));

TEST(GuidTest, ParseAndFormatRoundTrip) {
    const char* const texts[] = {
        "{00000000-0000-0000-0000-000000000000}", "{00000000-0000-0000-C000-000000000046}",
        "{82801A43-A5CA-4EC6-9CA5-500E336ECCC9}", "{455F176C-4B06-47CE-9AEF-8CAEF73DF7B5}",
        "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}", "{01234567-89AB-CDEF-0123-456789ABCDEF}",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        GUID guid{};
        ASSERT_TRUE(ParseGuid(text, &guid));
        EXPECT_EQ(GuidToString(guid), text);
        char buffer[GUID_TEXT_LENGTH + 1];
        // With the buffer full of 'x', the string comparison succeeds only if FormatGuid writes
        // the terminating null itself, in the one place beyond GUID_TEXT_LENGTH.
        std::memset(buffer, 'x', sizeof buffer);
        FormatGuid(guid, buffer);
        EXPECT_STREQ(buffer, text);
    }
}

TEST(GuidTest, FieldsInTextOrderAndUpperCaseOutput) {
    GUID guid{};
    ASSERT_TRUE(ParseGuid("{01234567-89ab-cdef-0123-456789abcdef}", &guid));
    // Data1 to Data3 are compared as numbers and Data4 as bytes in text order, so a parser that
    // swaps bytes in either part is caught.
    EXPECT_EQ(guid.Data1, 0x01234567u);
    EXPECT_EQ(guid.Data2, 0x89ABu);
    EXPECT_EQ(guid.Data3, 0xCDEFu);
    const BYTE data4[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(std::memcmp(guid.Data4, data4, 8), 0);
    EXPECT_EQ(GuidToString(guid), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
}

TEST(GuidTest, RejectsMalformedTextAndLeavesOutputUntouched) {
    const std::string valid = "{82801A43-A5CA-4EC6-9CA5-500E336ECCC9}";
    // The last entry passes its length of 38 explicitly; otherwise the string would end at the
    // embedded zero after 33 characters and be rejected for its length alone.
    const std::string cases[] = {
        "",
        "82801A43-A5CA-4EC6-9CA5-500E336ECCC9",      // no braces
        "{82801A43-A5CA-4EC6-9CA5-500E336ECCC9",     // no closing brace
        "(82801A43-A5CA-4EC6-9CA5-500E336ECCC9)",    // other brackets
        " {82801A43-A5CA-4EC6-9CA5-500E336ECCC9}",   // leading blank
        "{82801A43-A5CA-4EC6-9CA5-500E336ECCC9} ",   // trailing blank
        "{82801A43-A5CA-4EC6-9CA5-500E336ECCC9}}",   // one character too many
        "{82801A43-A5CA-4EC6-9CA5-500E336ECCC}",     // one digit short
        "{82801A4-3A5CA-4EC6-9CA5-500E336ECCC9}",    // dash out of place
        "{82801A43A-5CA-4EC6-9CA5-500E336ECCC9}",    // dash out of place
        "{82801A43-A5CA-4EC6-9CA5:500E336ECCC9}",    // wrong separator
        "{82801A43-A5CA-4EC6-9CA5-500E336ECCG9}",    // not a hex digit
        "{+2801A43-A5CA-4EC6-9CA5-500E336ECCC9}",    // sign
        "{ 2801A43-A5CA-4EC6-9CA5-500E336ECCC9}",    // blank in a field
        "{0x801A43-A5CA-4EC6-9CA5-500E336ECCC9}",    // hex prefix
        std::string("{82801A43-A5CA-4EC6-9CA5-500E336E\0CC9}", 38),  // embedded zero
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        // Starts from a known value that is not all zero, so both a partial write and a cleared
        // output show up. Several cases go wrong only near the end, after groups that parse
        // correctly.
        GUID guid = IID_IUnknown;
        EXPECT_FALSE(ParseGuid(text, &guid));
        EXPECT_EQ(guid, IID_IUnknown);
    }
    GUID guid{};
    EXPECT_TRUE(ParseGuid(valid, &guid));
    // Even correct text is refused when there is nowhere to store the result.
    EXPECT_FALSE(ParseGuid(valid, nullptr));
}

TEST(GuidTest, EqualityLooksAtEveryByte) {
    const GUID base = MakeGuid("{AFB6C280-2C41-11D3-8A60-0000F81E0E4A}");
    EXPECT_TRUE(IsEqualGUID(base, base));
    // Flips the lowest bit of one byte per pass, 16 passes in all, so a comparison that skips a
    // byte fails in that byte's pass. The trace shows which one.
    for (size_t i = 0; i < sizeof(GUID); ++i) {
        SCOPED_TRACE(i);
        GUID other = base;
        reinterpret_cast<BYTE*>(&other)[i] ^= 0x01;
        EXPECT_FALSE(IsEqualGUID(base, other));
        EXPECT_FALSE(base == other);
        EXPECT_TRUE(base != other);
    }
}

}  // namespace

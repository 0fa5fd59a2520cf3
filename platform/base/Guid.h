#pragma once
// Globally unique identifiers: the 128-bit names of classes and interfaces.
//
// A GUID is written in registry form, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": 38 characters,
// Data1 as 8 hex digits, Data2 and Data3 as 4 each, then Data4[0..1] and Data4[2..7] as byte
// groups of 4 and 12 digits. Parsing and formatting are constexpr, so identifiers can be
// defined from their text at compile time:
//
//     inline constexpr IID IID_IFoo = MakeGuid("{23C27B03-759E-40E7-820C-E15B2519C02A}");

#include <string>
#include <string_view>

#include "platform/base/Types.h"

#ifdef _WIN32
#include "platform/base/SystemHeaders.h"
#else

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};

typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) return false;
    }
    return true;
}

constexpr bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }

#endif  // _WIN32

// Characters of the registry form, without a terminator.
inline constexpr int GUID_TEXT_LENGTH = 38;

namespace guid_detail {

constexpr int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads `digits` hex digits from text[pos]; false on any other character.
constexpr bool ReadHex(std::string_view text, size_t pos, int digits, uint32_t& value) {
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const int v = HexValue(text[pos + static_cast<size_t>(i)]);
        if (v < 0) return false;
        value = (value << 4) | static_cast<uint32_t>(v);
    }
    return true;
}

inline constexpr char kUpperHex[] = "0123456789ABCDEF";

constexpr void WriteHex(char* out, uint32_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = kUpperHex[value & 0xF];
        value >>= 4;
    }
}

}  // namespace guid_detail

// Parses the exact registry form (braces, dashes, hex digits of either case; nothing before
// or after). On malformed text returns FALSE and leaves *pGuid untouched.
constexpr BOOL ParseGuid(std::string_view text, GUID* pGuid) {
    using guid_detail::ReadHex;
    if (pGuid == nullptr || text.size() != static_cast<size_t>(GUID_TEXT_LENGTH)) return FALSE;
    if (text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-' ||
        text[37] != '}') {
        return FALSE;
    }
    GUID guid{};
    uint32_t value = 0;
    if (!ReadHex(text, 1, 8, value)) return FALSE;
    guid.Data1 = value;
    if (!ReadHex(text, 10, 4, value)) return FALSE;
    guid.Data2 = static_cast<WORD>(value);
    if (!ReadHex(text, 15, 4, value)) return FALSE;
    guid.Data3 = static_cast<WORD>(value);
    constexpr size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text, kBytePos[i], 2, value)) return FALSE;
        guid.Data4[i] = static_cast<BYTE>(value);
    }
    *pGuid = guid;
    return TRUE;
}

// A GUID from its registry text, evaluated at compile time: malformed text does not compile.
consteval GUID MakeGuid(std::string_view text) {
    GUID guid{};
    if (!ParseGuid(text, &guid)) throw "malformed GUID text";
    return guid;
}

// Writes the upper-case registry form and a terminating zero: GUID_TEXT_LENGTH + 1 characters.
constexpr void FormatGuid(REFGUID guid, char (&text)[GUID_TEXT_LENGTH + 1]) {
    using guid_detail::WriteHex;
    text[0] = '{';
    WriteHex(text + 1, guid.Data1, 8);
    text[9] = '-';
    WriteHex(text + 10, guid.Data2, 4);
    text[14] = '-';
    WriteHex(text + 15, guid.Data3, 4);
    text[19] = '-';
    WriteHex(text + 20, guid.Data4[0], 2);
    WriteHex(text + 22, guid.Data4[1], 2);
    text[24] = '-';
    for (int i = 2; i < 8; ++i) WriteHex(text + 25 + 2 * (i - 2), guid.Data4[i], 2);
    text[37] = '}';
    text[38] = '\0';
}

inline std::string GuidToString(REFGUID guid) {
    char text[GUID_TEXT_LENGTH + 1];
    FormatGuid(guid, text);
    return std::string(text, GUID_TEXT_LENGTH);
}

#ifndef _WIN32
inline constexpr GUID GUID_NULL = {};
inline constexpr IID IID_IUnknown = MakeGuid("{00000000-0000-0000-C000-000000000046}");
#endif

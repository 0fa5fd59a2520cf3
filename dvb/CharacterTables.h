#pragma once
// The character tables of DVB texts, decoded to Unicode without the C runtime's locale: the
// same tables (dvb/CharacterTableData.cpp, made by tools/make-character-tables.py) serve
// every build, so that a text reads the same on every platform.
//
// Every table applies the DVB control codes: 0x8A (0xE08A in the two-byte tables) is a line
// break, CR LF; the other codes 0x80 to 0x9F (0xE080 to 0xE09F) are dropped. A byte that
// does not decode in its table is U+FFFD, and the bytes after it are read on their own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class ECharacterTable : uint8_t {
    kIso6937,   // the DVB default table: ISO/IEC 6937 with the euro sign at 0xA4
    kIso8859,   // ISO/IEC 8859, part 1 to 15 (not 12)
    kUcs2,      // 0x11: the Basic Multilingual Plane, 16-bit big-endian (surrogate pairs taken)
    kKsx1001,   // 0x12: KS X 1001 in its EUC form
    kGb2312,    // 0x13: GB 2312 in its EUC form
    kBig5,      // 0x14: Big5
    kUtf8,      // 0x15
};

struct SCharacterTable {
    ECharacterTable table = ECharacterTable::kIso6937;
    uint8_t part = 0;  // the ISO/IEC 8859 part
};

// Appends the characters of [p, end) in a table to out, as UTF-8.
void DecodeCharacters(SCharacterTable table, const uint8_t* p, const uint8_t* end, std::string& out);

// How a text in the default table (one without a selector) is read: by the evidence of the
// text (ISO/IEC 6937 or ISO/IEC 8859-1, see ReadsAsIso6937), or always in one table.
struct SDefaultTable {
    bool byEvidence = true;
    SCharacterTable table;
};

// "iso6937", "iso8859-1" to "iso8859-15" (not -12), "utf-8"; an empty name is the evidence
// rule. False for any other name.
bool DefaultTableByName(std::string_view name, SDefaultTable& table);
// The name of a setting, as DefaultTableByName takes it ("" for the evidence rule).
std::string DefaultTableName(const SDefaultTable& table);

// The default table of the texts decoded on this thread: the evidence rule unless a scope
// says otherwise. The module sets it around the decoding of each new section.
SDefaultTable CurrentDefaultTable();
class CDefaultTableScope {
public:
    explicit CDefaultTableScope(const SDefaultTable& table);
    ~CDefaultTableScope();
    CDefaultTableScope(const CDefaultTableScope&) = delete;
    CDefaultTableScope& operator=(const CDefaultTableScope&) = delete;

private:
    SDefaultTable m_previous;
};

// Whether a default-table text reads as ISO/IEC 6937 rather than ISO/IEC 8859-1: each reading
// counts what a writer would not have written (README.md, "Texts"), and ISO/IEC 6937 wins
// only with the lower count. language is the ISO 639 code that goes with the text, or empty.
bool ReadsAsIso6937(const uint8_t* p, const uint8_t* end, std::string_view language);

// The tables themselves.
namespace character_tables {
struct SComposition {
    uint8_t diacritic;
    uint8_t base;
    uint16_t code;
};
extern const uint16_t kIso8859High[15][96];
extern const uint16_t kIso6937High[96];
extern const SComposition kIso6937Compositions[];
extern const size_t kIso6937CompositionCount;
extern const char16_t kKsx1001Cells[];
extern const char16_t kGb2312Cells[];
extern const char16_t kBig5Cells[];
}  // namespace character_tables

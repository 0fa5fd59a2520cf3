#include "dvb/CharacterTables.h"

#include <algorithm>
#include <array>

#include "sections/Unicode.h"

namespace {

using namespace character_tables;

constexpr uint8_t kLineBreakCode = 0x8A;

// A control code 0x80 to 0x9F: the line break as CR LF, the others dropped.
template <class Out>
void ControlCode(uint8_t code, Out& out) {
    if (code == kLineBreakCode) {
        out('\r');
        out('\n');
    }
}

bool IsControlCode(uint32_t b) { return b >= 0x80 && b <= 0x9F; }

template <class Out>
void DecodeIso8859(unsigned part, const uint8_t* p, const uint8_t* end, Out& out) {
    const uint16_t* high = kIso8859High[part - 1];
    for (; p < end; ++p) {
        if (*p < 0x80) {
            out(*p);
        } else if (IsControlCode(*p)) {
            ControlCode(*p, out);
        } else {
            out(high[*p - 0xA0]);
        }
    }
}

char32_t Composed(uint8_t diacritic, uint8_t base) {
    const SComposition* begin = kIso6937Compositions;
    const SComposition* end = begin + kIso6937CompositionCount;
    const SComposition* found = std::lower_bound(begin, end, SComposition{diacritic, base, 0},
                                                 [](const SComposition& a, const SComposition& b) {
                                                     return a.diacritic != b.diacritic ? a.diacritic < b.diacritic
                                                                                       : a.base < b.base;
                                                 });
    return found != end && found->diacritic == diacritic && found->base == base ? found->code : 0;
}

template <class Out>
void DecodeIso6937(const uint8_t* p, const uint8_t* end, Out& out) {
    while (p < end) {
        const uint8_t b = *p++;
        if (b < 0x80) {
            out(b);
        } else if (IsControlCode(b)) {
            ControlCode(b, out);
        } else if (const uint16_t code = kIso6937High[b - 0xA0]; code != 0) {
            out(code);
        } else {
            // A non-spacing diacritic: one character with the letter (or space) after it, or
            // U+FFFD alone, the next byte read on its own.
            const char32_t composed = p < end ? Composed(b, *p) : 0;
            if (composed != 0) {
                out(composed);
                ++p;
            } else {
                out(kReplacementCharacter);
            }
        }
    }
}

template <class Out>
void DecodeUcs2(const uint8_t* p, const uint8_t* end, Out& out) {
    while (p < end) {
        if (end - p >= 2 && p[0] == 0xE0 && IsControlCode(p[1])) {
            ControlCode(p[1], out);
            p += 2;
            continue;
        }
        out(NextUtf16(p, end));
    }
}

// KS X 1001 and GB 2312 in their EUC form, and Big5: ASCII below 0x80, the single control
// codes, 0xE0 with a control code as the two-byte control, and pairs of a lead byte and a
// trail byte looked up in cells (first lead, trail ranges as below).
struct STwoByteTable {
    const char16_t* cells;
    uint8_t firstLead, lastLead;
    bool big5;  // trails 0x40-0x7E as well as 0xA1-0xFE
};

int TrailIndex(const STwoByteTable& t, uint8_t trail) {
    if (trail >= 0xA1 && trail <= 0xFE) return (t.big5 ? 63 : 0) + (trail - 0xA1);
    if (t.big5 && trail >= 0x40 && trail <= 0x7E) return trail - 0x40;
    return -1;
}

template <class Out>
void DecodeTwoByte(const STwoByteTable& t, const uint8_t* p, const uint8_t* end, Out& out) {
    const int rowLength = t.big5 ? 157 : 94;
    while (p < end) {
        const uint8_t b = *p;
        if (b < 0x80) {
            out(b);
            ++p;
            continue;
        }
        if (IsControlCode(b)) {
            ControlCode(b, out);
            ++p;
            continue;
        }
        if (b == 0xE0 && end - p >= 2 && IsControlCode(p[1])) {
            ControlCode(p[1], out);
            p += 2;
            continue;
        }
        const int trail = end - p >= 2 ? TrailIndex(t, p[1]) : -1;
        if (b == 0xA0 || b == 0xFF || trail < 0) {
            out(kReplacementCharacter);  // no pair: the next byte is read on its own
            ++p;
            continue;
        }
        char32_t code = kReplacementCharacter;
        if (b >= t.firstLead && b <= t.lastLead) code = t.cells[(b - t.firstLead) * rowLength + trail];
        out(code);
        // An unknown pair whose second byte is ASCII leaves that character standing.
        p += code == kReplacementCharacter && p[1] < 0x80 ? 1 : 2;
    }
}

template <class Out>
void DecodeUtf8(const uint8_t* p, const uint8_t* end, Out& out) {
    while (p < end) {
        char32_t code = 0;
        const size_t length = Utf8SequenceAt(p, end, &code);
        if (length == 0) {
            // A byte of no sequence: a control code stands alone as in the one-byte tables.
            if (IsControlCode(*p)) {
                ControlCode(*p, out);
            } else {
                out(kReplacementCharacter);
            }
            ++p;
            continue;
        }
        p += length;
        // The control codes as characters: U+E080 to U+E09F, and U+0080 to U+009F.
        if (code >= 0xE080 && code <= 0xE09F) {
            ControlCode(static_cast<uint8_t>(code & 0xFF), out);
        } else if (IsControlCode(code)) {
            ControlCode(static_cast<uint8_t>(code), out);
        } else {
            out(code);
        }
    }
}

template <class Out>
void Decode(SCharacterTable table, const uint8_t* p, const uint8_t* end, Out& out) {
    static constexpr STwoByteTable kKsx1001{kKsx1001Cells, 0xA1, 0xFD, false};
    static constexpr STwoByteTable kGb2312{kGb2312Cells, 0xA1, 0xF7, false};
    static constexpr STwoByteTable kBig5{kBig5Cells, 0xA1, 0xF9, true};
    switch (table.table) {
        case ECharacterTable::kIso6937: return DecodeIso6937(p, end, out);
        case ECharacterTable::kIso8859: return DecodeIso8859(table.part, p, end, out);
        case ECharacterTable::kUcs2: return DecodeUcs2(p, end, out);
        case ECharacterTable::kKsx1001: return DecodeTwoByte(kKsx1001, p, end, out);
        case ECharacterTable::kGb2312: return DecodeTwoByte(kGb2312, p, end, out);
        case ECharacterTable::kBig5: return DecodeTwoByte(kBig5, p, end, out);
        case ECharacterTable::kUtf8: return DecodeUtf8(p, end, out);
    }
}

thread_local SDefaultTable t_defaultTable;

// ---- The evidence between ISO/IEC 6937 and ISO/IEC 8859-1 ----

// The lower-case form of the letters the two readings can give (ASCII, Latin-1, Latin
// Extended-A and -B); any other character as it is.
char32_t Lower(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 0x20;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    if (c == 0x130) return 'i';
    if (c == 0x178) return 0xFF;
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E) || (c >= 0x1CD && c <= 0x1DC);
    if (oddUpper) return c % 2 == 1 ? c + 1 : c;
    const bool evenUpper = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177) || (c >= 0x1DE && c <= 0x1EF) ||
                           (c >= 0x1F8 && c <= 0x21F) || (c >= 0x222 && c <= 0x233);
    if (evenUpper) return c % 2 == 0 ? c + 1 : c;
    return c;
}

bool IsLetter(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) ||
           c == 0x2126;
}
bool IsUpper(char32_t c) { return IsLetter(c) && Lower(c) != c; }
bool IsLower(char32_t c) { return IsLetter(c) && !IsUpper(c) && c != 0x2126; }
bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

// The letters beyond ASCII of the Latin alphabets the rule knows, in lower case, by the
// ISO 639-2 codes (both forms where there are two).
struct SAlphabet {
    const char* codes;  // three-letter codes, separated by spaces
    std::u32string_view letters;
};
constexpr SAlphabet kAlphabets[] = {
    {"eng", U""},
    {"deu ger", U"äöüß"},
    {"fra fre", U"àâæçéèêëîïôœùûüÿ"},
    {"ita", U"àèéìíîòóùú"},
    {"spa", U"áéíñóúü"},
    {"por", U"àáâãçéêíóôõú"},
    {"cat", U"àçèéíïòóúüŀ"},
    {"glg", U"áéíñóúü"},
    {"eus baq", U"ñü"},
    {"nld dut", U"áèéëïóöüĳ"},
    {"dan", U"æøåé"},
    {"nor nob nno", U"æøåéèóòâô"},
    {"swe", U"åäöé"},
    {"fin", U"äöåšž"},
    {"isl ice", U"áéíóúýþæöð"},
    {"pol", U"ąćęłńóśźż"},
    {"ces cze", U"áčďéěíňóřšťúůýž"},
    {"slk slo", U"áäčďéíĺľňóôŕšťúýž"},
    {"hun", U"áéíóöőúüű"},
    {"ron rum", U"ăâîșțşţ"},
    {"hrv scr bos srp hbs", U"čćđšž"},
    {"slv", U"čšž"},
    {"tur", U"çğıöşüâîû"},
    {"est", U"äöõüšž"},
    {"lav", U"āčēģīķļņšūž"},
    {"lit", U"ąčęėįšųūž"},
    {"gle iri", U"áéíóú"},
    {"cym wel", U"âêîôûŵŷäëïöüáéíóúàèìòùýÿ"},
    {"mlt", U"ċġħżàèìòù"},
    {"sqi alb", U"çë"},
    {"ltz", U"äëéè"},
    {"afr", U"êëïôûéèáíóúŉ"},
};

// The alphabet of a language code, or null when the rule does not know it.
const SAlphabet* AlphabetOf(std::string_view language) {
    if (language.size() != 3) return nullptr;
    char code[3];
    for (size_t i = 0; i < 3; ++i) {
        const char c = language[i];
        code[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
    }
    for (const SAlphabet& alphabet : kAlphabets) {
        for (std::string_view codes = alphabet.codes; codes.size() >= 3;) {
            if (codes.compare(0, 3, code, 3) == 0) return &alphabet;
            codes.remove_prefix(codes.size() > 3 ? 4 : 3);
        }
    }
    return nullptr;
}

// The letters of every alphabet, made once: the letters all stand below U+0250.
bool InAnyAlphabet(char32_t lower) {
    static const auto known = [] {
        std::array<bool, 0x250> letters{};
        for (const SAlphabet& alphabet : kAlphabets)
            for (const char32_t c : alphabet.letters) letters[c] = true;
        return letters;
    }();
    return lower < known.size() && known[lower];
}

// Punctuation beyond ASCII that stands between letters in ordinary writing.
bool IsWordPunctuation(char32_t c) {
    return c == 0xA0 || c == 0xAD || c == 0xB7 || c == 0x2013 || c == 0x2014 || c == 0x2018 || c == 0x2019 ||
           c == 0x201C || c == 0x201D;
}

// One reading of a text: at most two characters a byte (a line break is two).
struct SReading {
    std::array<char32_t, 512> characters;
    size_t size = 0;
    void operator()(char32_t c) {
        if (size < characters.size()) characters[size++] = c;
    }
};

// What a writer of the text would not have written, counted over one reading.
unsigned Oddities(const SReading& s, const SAlphabet* alphabet) {
    unsigned count = 0;
    for (size_t i = 0; i < s.size; ++i) {
        const char32_t c = s.characters[i];
        if (c < 0x80) continue;
        const char32_t before = i > 0 ? s.characters[i - 1] : 0;
        const char32_t after = i + 1 < s.size ? s.characters[i + 1] : 0;
        const char32_t second = i + 2 < s.size ? s.characters[i + 2] : 0;
        if (c == kReplacementCharacter || c == 0xA4) {
            ++count;  // no character, or the currency sign where a euro sign was meant
        } else if (IsLetter(c)) {
            const char32_t lower = Lower(c);
            const bool known = alphabet != nullptr ? alphabet->letters.find(lower) != std::u32string_view::npos
                                                   : InAnyAlphabet(lower);
            if (!known) ++count;
            if (IsUpper(c) && (IsLower(before) || (IsUpper(after) && IsLower(second)))) ++count;
        } else if (c == 0xAA || c == 0xBA) {
            if (!IsDigit(before)) ++count;  // an ordinal indicator follows a number
        } else if (!IsWordPunctuation(c) && IsLetter(after) && !IsDigit(before)) {
            // A symbol inside a word or in front of one: a surer sign of the wrong table
            // than a letter of another language, which names bring ("\xD1" "and\xFA" in a
            // French text is Spanish, not "\xB9" "and\xC5\x93").
            count += 2;
        }
    }
    return count;
}

}  // namespace

void DecodeCharacters(SCharacterTable table, const uint8_t* p, const uint8_t* end, std::string& out) {
    auto append = [&out](char32_t c) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            AppendUtf8(out, c);
        }
    };
    Decode(table, p, end, append);
}

bool DefaultTableByName(std::string_view name, SDefaultTable& table) {
    if (name.empty()) {
        table = SDefaultTable{};
        return true;
    }
    if (name == "iso6937") {
        table = {false, {ECharacterTable::kIso6937, 0}};
        return true;
    }
    if (name == "utf-8") {
        table = {false, {ECharacterTable::kUtf8, 0}};
        return true;
    }
    constexpr std::string_view kIso8859 = "iso8859-";
    if (name.substr(0, kIso8859.size()) != kIso8859) return false;
    const std::string_view digits = name.substr(kIso8859.size());
    if (digits.empty() || digits.size() > 2 || digits[0] == '0') return false;
    unsigned part = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        part = part * 10 + static_cast<unsigned>(c - '0');
    }
    if (part < 1 || part > 15 || part == 12) return false;
    table = {false, {ECharacterTable::kIso8859, static_cast<uint8_t>(part)}};
    return true;
}

std::string DefaultTableName(const SDefaultTable& table) {
    if (table.byEvidence) return "";
    switch (table.table.table) {
        case ECharacterTable::kIso6937: return "iso6937";
        case ECharacterTable::kIso8859: return "iso8859-" + std::to_string(table.table.part);
        case ECharacterTable::kUtf8: return "utf-8";
        default: return "";
    }
}

SDefaultTable CurrentDefaultTable() { return t_defaultTable; }

CDefaultTableScope::CDefaultTableScope(const SDefaultTable& table) : m_previous(t_defaultTable) {
    t_defaultTable = table;
}

CDefaultTableScope::~CDefaultTableScope() { t_defaultTable = m_previous; }

bool ReadsAsIso6937(const uint8_t* p, const uint8_t* end, std::string_view language) {
    // A field is at most 255 bytes; a longer text is weighed by its first 255.
    if (end - p > 255) end = p + 255;
    SReading iso6937;
    SReading latin1;
    DecodeIso6937(p, end, iso6937);
    DecodeIso8859(1, p, end, latin1);
    const SAlphabet* alphabet = AlphabetOf(language);
    return Oddities(iso6937, alphabet) < Oddities(latin1, alphabet);
}

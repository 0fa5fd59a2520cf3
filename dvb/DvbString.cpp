#include "dvb/DvbString.h"

#include <cstring>

#include "dvb/CharacterTables.h"
#include "sections/Unicode.h"

namespace {

enum class EForm { kEightBit, kUtf8, kSixteenBit };

// The form of a field and the number of selection bytes in front of its characters.
struct SLayout {
    EForm form;
    size_t skip;
};

SLayout LayoutOf(uint8_t first) {
    if (first == 0x00) return {EForm::kEightBit, 0};  // reserved: the zero is a character
    if (first <= 0x0F) return {EForm::kEightBit, 1};  // one-byte tables
    if (first == 0x10) return {EForm::kSixteenBit, 3};  // 8859 part in the next two bytes
    if (first <= 0x14) return {EForm::kSixteenBit, 1};  // two-byte tables
    if (first == 0x15) return {EForm::kUtf8, 1};
    if (first <= 0x1F) return {EForm::kEightBit, 1};  // reserved selectors
    return {EForm::kEightBit, 0};                     // default table, no selector
}

// Control codes 0x80 to 0x9F (or their 16-bit forms 0xE080 to 0xE09F): only the CR/LF
// code 0x8A shows; the emphasis codes and the reserved ones are dropped.
constexpr uint8_t kCrLfCode = 0x8A;

// The 8-bit rule for one byte.
void AppendEightBit(std::string& out, uint8_t b) {
    if (b < 0x80 || b > 0x9F) {
        out.push_back(static_cast<char>(b));
    } else if (b == kCrLfCode) {
        out.append("\r\n");
    }
}

// Length of the well-formed UTF-8 sequence that starts at the reader's position, or 0.
size_t Utf8SequenceLength(const CByteReader& bytes) {
    uint8_t lead = bytes.Peek();
    size_t n = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
             : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (n == 0 || !bytes.Has(n)) return 0;
    for (size_t i = 1; i < n; ++i) {
        uint8_t c = bytes.Peek(i);
        if (c < 0x80 || c > 0xBF) return 0;
    }
    return n;
}

// The first byte from p on that does not stand for itself: 0x80 to 0x9F in an 8-bit text,
// any byte from 0x80 in a UTF-8 text. Eight bytes a step while they are there.
const uint8_t* PlainRunEnd(const uint8_t* p, const uint8_t* end, bool utf8) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        uint64_t special;
        if (utf8) {
            special = word & kHighs;
        } else {
            // A byte is 0x80 to 0x9F when its top three bits are 100: such a byte becomes
            // zero below, and the zero-byte test marks it.
            const uint64_t z = (word & (0xE0 * kOnes)) ^ kHighs;
            special = (z - kOnes) & ~z & kHighs;
        }
        if (special != 0) break;
        p += 8;
    }
    if (utf8) {
        while (p < end && *p < 0x80) ++p;
    } else {
        while (p < end && (*p < 0x80 || *p > 0x9F)) ++p;
    }
    return p;
}

}  // namespace

CDvbString::CDvbString(CByteReader field, std::string_view language) { Decode(field, language); }

CDvbString::CDvbString(CByteReader& from, int length, std::string_view language) {
    if (length <= 0) return;
    Decode(from.Sub(static_cast<size_t>(length)), language);
}

CDvbString::~CDvbString() = default;

namespace {

// The table that a field's selector names, the bytes in front of its characters, and
// whether it names none (or a reserved one): then the default table applies.
struct SSelection {
    SCharacterTable table;
    size_t skip;
    bool defaultTable;
};

SSelection SelectionOf(const CByteReader& field) {
    const uint8_t first = field.Peek();
    if (first >= 0x20 || first == 0x00) return {{}, 0, true};
    if (first >= 0x01 && first <= 0x0B && first != 0x08)
        return {{ECharacterTable::kIso8859, static_cast<uint8_t>(first + 4)}, 1, false};
    if (first == 0x10) {
        const uint8_t part = field.Has(3) && field.Peek(1) == 0x00 ? field.Peek(2) : 0;
        if (part >= 1 && part <= 15 && part != 12) return {{ECharacterTable::kIso8859, part}, 3, false};
        return {{}, 3, true};
    }
    switch (first) {
        case 0x11: return {{ECharacterTable::kUcs2, 0}, 1, false};
        case 0x12: return {{ECharacterTable::kKsx1001, 0}, 1, false};
        case 0x13: return {{ECharacterTable::kGb2312, 0}, 1, false};
        case 0x14: return {{ECharacterTable::kBig5, 0}, 1, false};
        case 0x15: return {{ECharacterTable::kUtf8, 0}, 1, false};
        default: return {{}, 1, true};
    }
}

}  // namespace

void CDvbString::Decode(CByteReader field, std::string_view language) {
    if (field.AtEnd()) return;
    SLayout layout = LayoutOf(field.Peek());
    if (!field.Has(layout.skip)) return;  // a prefix longer than the field: nothing to show
    const SSelection selection = SelectionOf(field);
    CByteReader characters = field;
    characters.Skip(layout.skip);
    if (layout.form == EForm::kSixteenBit) {
        DecodeSixteenBit(characters);
    } else {
        DecodeEightBit(characters, layout.form == EForm::kUtf8);
    }

    field.Skip(selection.skip);
    const uint8_t* p = field.Position();
    const uint8_t* const end = field.End();
    SCharacterTable table = selection.table;
    if (selection.defaultTable) {
        // Below 0x80 every reading is the display bytes themselves.
        if (layout.form != EForm::kSixteenBit && !AnyHighByte(p, end)) return;
        const SDefaultTable setting = CurrentDefaultTable();
        if (!setting.byEvidence) {
            table = setting.table;
        } else if (!ReadsAsIso6937(p, end, language)) {
            table = {ECharacterTable::kIso8859, 1};
        }
    } else if (table.table != ECharacterTable::kUcs2 && layout.form != EForm::kSixteenBit &&
               !AnyHighByte(p, end)) {
        return;
    }
    std::string decoded;
    decoded.reserve(static_cast<size_t>(end - p) + 8);
    DecodeCharacters(table, p, end, decoded);
    if (decoded != text) m_pUtf8 = std::make_unique<SPooledText>(std::move(decoded));
}

void CDvbString::DecodeEightBit(CByteReader bytes, bool utf8) {
    // Runs of bytes that stand for themselves are copied whole; the reader's range bounds
    // every step.
    const uint8_t* p = bytes.Position();
    const uint8_t* const end = bytes.End();
    text.reserve(static_cast<size_t>(end - p));
    while (p < end) {
        const uint8_t* const run = p;
        p = PlainRunEnd(p, end, utf8);
        text.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        if (p == end) break;
        // In a UTF-8 text the bytes 0x80 to 0xBF are continuation bytes, not control
        // codes: a whole character is kept as it stands, and the control codes come as
        // the characters U+E080 to U+E09F (EE 82 80 to EE 82 9F).
        CByteReader at(p, static_cast<size_t>(end - p));
        const size_t n = utf8 ? Utf8SequenceLength(at) : 0;
        if (n == 0) {
            AppendEightBit(text, *p);
            ++p;
        } else if (n == 3 && p[0] == 0xEE && p[1] == 0x82 && p[2] <= 0x9F) {
            if (p[2] == kCrLfCode) text.append("\r\n");
            p += 3;
        } else {
            text.append(reinterpret_cast<const char*>(p), n);
            p += n;
        }
    }
}

void CDvbString::DecodeSixteenBit(CByteReader bytes) {
    // The codes up to the first zero code, in UTF-8; an odd last byte has no partner and
    // is dropped.
    const uint8_t* p = bytes.Position();
    const uint8_t* const end = bytes.End();
    text.reserve(static_cast<size_t>(end - p) * 3 / 2);
    while (end - p >= 2) {
        const uint8_t high = p[0];
        const uint8_t low = p[1];
        if (high == 0xE0 && low >= 0x80 && low <= 0x9F) {
            if (low == kCrLfCode) text.append("\r\n");
            p += 2;
            continue;
        }
        const char32_t code = NextUtf16(p, end);
        if (code == 0) break;
        AppendUtf8(text, code);
    }
}

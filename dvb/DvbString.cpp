#include "dvb/DvbString.h"

#include <array>
#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>

namespace {

// The two-byte texts are converted in the user's default locale. The first such text
// selects it, for every category and for the whole process; later texts convert in
// whatever locale is current then.
void SelectUserLocaleOnce() {
    static const bool selected = [] {
        std::setlocale(LC_ALL, "");
        return true;
    }();
    (void)selected;
}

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

CDvbString::CDvbString(CByteReader field) { Decode(field); }

CDvbString::CDvbString(CByteReader& from, int length) {
    if (length <= 0) return;
    Decode(from.Sub(static_cast<size_t>(length)));
}

CDvbString::~CDvbString() = default;

void CDvbString::Decode(CByteReader field) {
    if (field.AtEnd()) return;
    SLayout layout = LayoutOf(field.Peek());
    if (!field.Has(layout.skip)) return;  // a prefix longer than the field: nothing to show
    field.Skip(layout.skip);
    if (layout.form == EForm::kSixteenBit) {
        DecodeSixteenBit(field);
    } else {
        DecodeEightBit(field, layout.form == EForm::kUtf8);
    }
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
    SelectUserLocaleOnce();

    // 255 characters and the terminating zero: room for the 254 characters that the
    // longest field can give (CR/LF pairs included). A longer field is cut here, a CR/LF
    // pair that would not fit whole is left out with the rest.
    std::array<wchar_t, 256> wide{};
    const size_t wideRoom = wide.size() - 1;
    size_t count = 0;
    bool full = false;
    // An odd last byte has no partner and is dropped.
    while (!full && bytes.Has(2)) {
        uint16_t code = bytes.U16();
        if (code >= 0xE080 && code <= 0xE09F) {
            if ((code & 0xFF) != kCrLfCode) continue;
            if (count + 2 > wideRoom) {
                full = true;
                continue;
            }
            wide[count++] = L'\r';
            wide[count++] = L'\n';
        } else if (count < wideRoom) {
            wide[count++] = static_cast<wchar_t>(code);
        } else {
            full = true;
        }
    }
    wide[count] = L'\0';

    // The conversion in the current locale, character by character, so that the result
    // is cut at a character boundary and a character the locale cannot show becomes '?'
    // without losing the rest. A zero code ends the text, as it ends a wide string.
    std::array<char, 512> narrow{};
    const size_t narrowRoom = narrow.size() - 1;
    size_t used = 0;
    std::mbstate_t state{};
    for (size_t i = 0; i < count && wide[i] != L'\0'; ++i) {
        char one[MB_LEN_MAX];
        size_t n = std::wcrtomb(one, wide[i], &state);
        if (n == static_cast<size_t>(-1)) {
            state = std::mbstate_t{};
            one[0] = '?';
            n = 1;
        }
        if (n > narrowRoom - used) break;
        std::memcpy(narrow.data() + used, one, n);
        used += n;
    }
    // A locale with shift states ends in its initial state where there is room for it.
    char reset[MB_LEN_MAX];
    size_t n = std::wcrtomb(reset, L'\0', &state);
    if (n != static_cast<size_t>(-1) && n > 1 && n - 1 <= narrowRoom - used) {
        std::memcpy(narrow.data() + used, reset, n - 1);
        used += n - 1;
    }
    text.assign(narrow.data(), std::strlen(narrow.data()));
}

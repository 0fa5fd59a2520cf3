/*
 * Decodes stream bytes into code points up to the first zero byte, then writes them as UTF-8 with
 * control characters, backslashes and layout characters escaped. PrintableText runs on
 * StreamTextCharacters, so both read the bytes the same way. OneLineText only cuts and trims; its
 * result still needs escaping. SpillText stands apart and empties a growing buffer into a file.
 */
#include "app/TextOut.h"

#include <cstdint>
#include <cstdio>

namespace {

// Windows-1252 for 0x80 to 0x9F; 0 where the code page has no character.
constexpr uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void AppendEscaped(std::string& out, unsigned char byte) {
    switch (byte) {
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        // Doubled, so that a backslash from the stream cannot be mistaken for the start of an
        // escape.
        case '\\': out += "\\\\"; return;
        default: break;
    }
    char text[8];
    std::snprintf(text, sizeof text, "\\x%.2X", byte);
    out += text;
}

// The character of the well-formed UTF-8 sequence of 2 to 4 bytes at text[i], other than a
// C1 control (those are escaped as bytes), and its length; 0 for none.
size_t CharacterAt(const std::string& text, size_t i, char32_t* code) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const size_t length = Utf8SequenceAt(bytes + i, bytes + text.size(), code);
    // C2 85 would be U+0085, so it is refused here and the caller reads its bytes singly, as
    // U+00C2 and U+2026.
    if (length < 2 || (*code >= 0x80 && *code < 0xA0)) return 0;
    return length;
}

}  // namespace

std::u32string StreamTextCharacters(const std::string& text) {
    std::u32string characters;
    characters.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0) break;
        if (byte < 0x80) {
            characters.push_back(byte);
            ++i;
        } else if (char32_t code = 0; const size_t length = CharacterAt(text, i, &code)) {
            characters.push_back(code);
            i += length;
        } else if (byte < 0xA0) {
            // 0x80 becomes U+20AC; 0x81 has no entry and stays U+0081, which PrintableText writes
            // as \x81.
            characters.push_back(kCp1252High[byte - 0x80] != 0 ? kCp1252High[byte - 0x80] : byte);
            ++i;
        } else {
            // From 0xA0 up, Windows-1252 and Unicode agree, so the byte is its own code point.
            characters.push_back(byte);
            ++i;
        }
    }
    return characters;
}

bool IsLayoutControl(char32_t code) {
    return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069) || code == 0x2028 || code == 0x2029;
}

std::string PrintableText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char32_t code : StreamTextCharacters(text)) {
        if (code < 0x20 || code == 0x7F || code == '\\' || (code >= 0x80 && code < 0xA0)) {
            // The cast loses nothing: every code in this branch is below 0x100.
            AppendEscaped(out, static_cast<unsigned char>(code));
        } else if (IsLayoutControl(code)) {
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\u%.4X", static_cast<unsigned>(code));
            out += escape;
        } else {
            AppendUtf8(out, code);
        }
    }
    return out;
}

std::string OneLineText(std::string text) {
    // Cutting at the zero comes first, so that line breaks just before it become the end and are
    // trimmed.
    const size_t end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

void SpillText(std::string& text, FILE* out, size_t atLeast) {
    if (text.size() < atLeast || text.empty()) return;
    if (std::ferror(out) == 0) std::fwrite(text.data(), 1, text.size(), out);
    // Emptied even after a failed write, so the buffer cannot keep growing.
    text.clear();
}

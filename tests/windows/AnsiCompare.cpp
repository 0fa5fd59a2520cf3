// ansi-compare LINUX_OUTPUT WINDOWS_OUTPUT NAME: compares what the Linux program printed with
// what kestrival.exe printed for the same command on the same input, allowing only for the
// ANSI code page. On Windows the pages' texts reach the controls in that code page and come
// back from it, so each character of the Linux output is first taken through the same round
// trip (UTF-8 to the code page with '?' for what it cannot hold, and back), and escaped as
// the program's JSON escapes it: a character inside a JSON string, raw or as a \uXXXX
// escape, stands for itself. Then the two must be equal byte for byte.
// Prints the figures (characters, characters the code page changed) and, where they differ,
// the first differing lines. Exit status: 0 equal, 1 different, 2 unreadable.

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/JsonWriter.h"
#include "app/TextOut.h"

namespace {

bool ReadFile(const char* path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// One character's round trip through the ANSI code page, as the page framework sends it to
// the system's ...A functions and the program reads it back.
std::u32string ThroughCodePage(char32_t code) {
    wchar_t wide[2];
    int wideLength = 1;
    if (code >= 0x10000) {
        wide[0] = static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
        wide[1] = static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        wideLength = 2;
    } else {
        wide[0] = static_cast<wchar_t>(code);
    }
    char ansi[16];
    const int ansiLength = WideCharToMultiByte(CP_ACP, 0, wide, wideLength, ansi, sizeof ansi, "?", nullptr);
    wchar_t back[16];
    const int backLength = MultiByteToWideChar(CP_ACP, 0, ansi, ansiLength, back, 16);
    std::u32string out;
    for (int i = 0; i < backLength; ++i) {
        const char32_t unit = static_cast<char32_t>(back[i]);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < backLength) {
            out.push_back(0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(back[i + 1]) - 0xDC00));
            ++i;
        } else {
            out.push_back(unit);
        }
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The Linux output as Windows would print it; counts the characters and those the code
// page changed.
std::string AsWindowsPrintsIt(const std::string& linuxText, size_t& characters, size_t& changed) {
    std::string out;
    const std::u32string codes = [&linuxText] {
        // The output is UTF-8 throughout; StreamTextCharacters reads it so (it stops at a
        // zero byte, which JSON output never holds).
        return StreamTextCharacters(linuxText);
    }();
    bool inString = false;
    for (size_t i = 0; i < codes.size(); ++i) {
        char32_t code = codes[i];
        bool escaped = false;
        if (inString && code == '\\' && i + 1 < codes.size()) {
            const char32_t next = codes[i + 1];
            if (next == 'u' && i + 5 < codes.size()) {
                int value = 0;
                bool hex = true;
                for (size_t k = 2; k < 6; ++k) {
                    const int digit = HexValue(static_cast<char>(codes[i + k] < 0x80 ? codes[i + k] : 0));
                    hex = hex && digit >= 0;
                    value = value * 16 + (digit < 0 ? 0 : digit);
                }
                if (hex) {
                    code = static_cast<char32_t>(value);
                    i += 5;
                    escaped = true;
                }
            }
            if (!escaped) {
                // \" \\ \n and the like: ASCII, which every ANSI code page holds.
                AppendUtf8(out, code);
                AppendUtf8(out, next);
                ++i;
                characters += 1;
                continue;
            }
        } else if (code == '"') {
            inString = !inString;
        }
        ++characters;
        if (code < 0x80 && !escaped) {
            out.push_back(static_cast<char>(code));
            continue;
        }
        const std::u32string mapped = ThroughCodePage(code);
        if (mapped != std::u32string(1, code)) ++changed;
        if (mapped == std::u32string(1, code) && !inString) {
            AppendUtf8(out, code);
            continue;
        }
        for (const char32_t c : mapped) AppendJsonCharacter(out, c);
    }
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s LINUX_OUTPUT WINDOWS_OUTPUT NAME\n", argv[0]);
        return 2;
    }
    std::string linuxText, windows;
    for (const auto& [path, text] : {std::make_pair(argv[1], &linuxText), std::make_pair(argv[2], &windows)}) {
        if (!ReadFile(path, *text)) {
            std::fprintf(stderr, "%s: cannot read\n", path);
            return 2;
        }
    }
    size_t characters = 0, changed = 0;
    const std::string expected = AsWindowsPrintsIt(linuxText, characters, changed);
    std::printf("%s: %zu characters, %zu of them outside ANSI code page %u", argv[3], characters, changed, GetACP());
    if (expected == windows) {
        std::printf(": equal\n");
        return 0;
    }
    const std::vector<std::string> want = Lines(expected), got = Lines(windows);
    size_t differing = 0;
    for (size_t i = 0; i < want.size() || i < got.size(); ++i) {
        const std::string* a = i < want.size() ? &want[i] : nullptr;
        const std::string* b = i < got.size() ? &got[i] : nullptr;
        if (a != nullptr && b != nullptr && *a == *b) continue;
        if (++differing <= 5)
            std::printf("\n  line %zu: Linux (as the code page gives it): %s\n           Windows: %s", i + 1,
                        a != nullptr ? a->c_str() : "(none)", b != nullptr ? b->c_str() : "(none)");
    }
    std::printf("\n%s: %zu of %zu lines differ for a reason other than the code page\n", argv[3], differing,
                want.size() > got.size() ? want.size() : got.size());
    return 1;
}

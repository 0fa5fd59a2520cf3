#include "platform/runtime/WideText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

constexpr uint32_t kEscapeBase = 0xDC00;  // U+DC80 + byte stands for a byte >= 0x80

// The length of the valid UTF-8 sequence at text[i] and its code; 0 when the byte there
// starts none.
size_t DecodeUtf8(const std::string& text, size_t i, uint32_t& code) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
        code = byte;
        return 1;
    }
    size_t extra;
    uint32_t least;
    // The lead byte gives the number of continuation bytes; least is the smallest code that needs
    // that length, to catch overlong forms below.
    if ((byte & 0xE0) == 0xC0) {
        extra = 1;
        least = 0x80;
    } else if ((byte & 0xF0) == 0xE0) {
        extra = 2;
        least = 0x800;
    } else if ((byte & 0xF8) == 0xF0) {
        extra = 3;
        least = 0x10000;
    } else {
        return 0;
    }
    if (i + extra >= text.size()) return 0;  // cut by the end
    // The mask leaves the lead byte's own code bits: 0x1F, 0x0F or 0x07 for 1, 2 or 3 further
    // bytes. E2 82 AC gives 2, then 0x82, then 0x20AC.
    code = byte & (0x3Fu >> extra);
    for (size_t k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3Fu);
    }
    // C0 80 decodes to 0, below 0x80, and is refused. ED B2 80 would give U+DC80, the escape of
    // byte 0x80, so accepting it would break the round trip.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return 1 + extra;
}

}  // namespace

bool WideToUtf8(LPCOLESTR text, std::string& out) {
    out.clear();
    for (const WCHAR* p = text; *p != 0; ++p) {
        auto c = static_cast<uint32_t>(*p);
        if constexpr (sizeof(WCHAR) == 2) {
            // Pairs are joined before the escape test, or a low half in DC80..DCFF would be taken
            // for an escaped byte. p[1] is at worst the closing zero. D83D DE00 gives 0x10000 +
            // 0xF400 + 0x200 = 0x1F600.
            if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(p[1]) - 0xDC00);
                ++p;
            }
        }
        if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
            out += static_cast<char>(c - kEscapeBase);  // a byte that was no UTF-8
            continue;
        }
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return true;
}

std::wstring Utf8ToWide(const std::string& text) {
    std::wstring wide;
    for (size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        const size_t length = DecodeUtf8(text, i, code);
        if (length == 0) {
            // Only one byte is consumed, so a valid character right after it survives: E2 41 gives
            // U+DCE2 and then A.
            wide.push_back(static_cast<wchar_t>(kEscapeBase + static_cast<unsigned char>(text[i])));
            ++i;
            continue;
        }
        if constexpr (sizeof(wchar_t) == 2) {
            if (code >= 0x10000) {
                wide.push_back(static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10)));
                wide.push_back(static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
                i += length;
                continue;
            }
        }
        wide.push_back(static_cast<wchar_t>(code));
        i += length;
    }
    return wide;
}

std::string DisplayName(const std::string& text) {
    std::string shown;
    for (size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        const size_t length = DecodeUtf8(text, i, code);
        // A C1 control takes two bytes in UTF-8, so U+0085 comes out as \xC2\x85.
        const bool control = length != 0 && (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0));
        if (length != 0 && !control) {
            shown.append(text, i, length);
            i += length;
            continue;
        }
        // Not UTF-8, or a control character (C0, DEL, C1): each byte escaped.
        for (const size_t end = i + std::max<size_t>(length, 1); i < end; ++i) {
            char escaped[8];
            // The cast to unsigned char comes first, since a negative char would print as eight
            // hex digits.
            std::snprintf(escaped, sizeof escaped, "\\x%.2X", static_cast<unsigned>(static_cast<unsigned char>(text[i])));
            shown += escaped;
        }
    }
    return shown;
}

std::string ShortDisplayName(const std::string& text) {
    constexpr size_t kLongest = 200, kKept = 96;
    if (text.size() <= kLongest) return DisplayName(text);
    // Cut where no UTF-8 sequence goes on: before a byte that is not a continuation byte.
    auto continues = [&](size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    size_t head = kKept;
    while (head > 0 && continues(head)) --head;
    size_t tail = text.size() - kKept;
    while (tail < text.size() && continues(tail)) ++tail;
    return DisplayName(text.substr(0, head)) + "..." + DisplayName(text.substr(tail));
}

#include "atsc/MultipleString.h"

#include "sections/Unicode.h"

namespace {

constexpr uint8_t kUtf16Mode = 0x3F;

// Whether a mode selects the page of 256 Unicode characters from mode << 8.
bool IsPageMode(uint8_t mode) {
    return mode <= 0x06 || (mode >= 0x09 && mode <= 0x10) || (mode >= 0x20 && mode <= 0x27) ||
           (mode >= 0x30 && mode <= 0x33);
}

std::string DecodeSegment(uint8_t mode, const std::vector<uint8_t>& bytes) {
    std::string out;
    const uint8_t* p = bytes.data();
    const uint8_t* const end = p + bytes.size();
    if (mode == kUtf16Mode) {
        while (p < end) AppendUtf8(out, NextUtf16(p, end));
        return out;
    }
    for (; p < end; ++p) {
        if (IsPageMode(mode)) {
            AppendUtf8(out, static_cast<char32_t>(mode) << 8 | *p);
        } else {
            AppendUtf8(out, *p < 0x80 ? *p : kReplacementCharacter);
        }
    }
    return out;
}

}  // namespace

CStringSegment::CStringSegment(CByteReader segment) {
    compression_type = segment.U8();
    mode = segment.U8();
    number_bytes = segment.U8();
    if (compression_type == 0) {
        compressed_string = segment.Bytes(number_bytes);
        text.assign(compressed_string.begin(), compressed_string.end());
        std::string decoded = DecodeSegment(mode, compressed_string);
        if (decoded != text) m_pUtf8 = std::make_unique<SPooledText>(std::move(decoded));
    }
}

CStringSegment::~CStringSegment() = default;

CLanguageString::CLanguageString(CByteReader string) {
    ISO_639_language_code = string.Text(3);
    number_segments = string.U8();
    length = 4;
    for (unsigned i = 0; i < number_segments; ++i) {
        if (!string.Has(3)) break;
        // The third header byte is number_bytes, so a value of 5 makes a segment of 8 bytes.
        const size_t size = 3u + string.Peek(2);
        if (!string.Has(size)) break;
        m_segments.Append(std::make_unique<CStringSegment>(string.Sub(size)));
        length = static_cast<uint16_t>(length + size);
    }
}

CLanguageString::~CLanguageString() = default;

CMultipleString::CMultipleString(CByteReader structure) {
    number_strings = structure.U8();
    for (unsigned i = 0; i < number_strings; ++i) {
        // A string needs its language code and segment count; a cut string keeps the
        // segments that are whole and ends the structure.
        if (!structure.Has(4)) break;
        auto string = std::make_unique<CLanguageString>(structure);
        structure.Skip(string->GetLength());
        const bool complete = string->IsComplete();
        m_strings.Append(std::move(string));
        if (!complete) break;
    }
    std::string utf8;
    for (const CLanguageString* string : m_strings.Items()) {
        for (const CStringSegment* segment : string->GetSegments()) {
            text += segment->GetText();
            utf8 += segment->GetUtf8();
        }
    }
    if (utf8 != text) m_pUtf8 = std::make_unique<SPooledText>(std::move(utf8));
}

CMultipleString::~CMultipleString() = default;

std::unique_ptr<CMultipleString> TakeMultipleString(CByteReader& from, size_t length) {
    if (length == 0) return nullptr;
    return std::make_unique<CMultipleString>(from.Sub(length));
}

std::string Utf8TextOf(const CLanguageString& string) {
    std::string joined;
    for (const CStringSegment* segment : string.GetSegments()) joined += segment->GetUtf8();
    return joined;
}

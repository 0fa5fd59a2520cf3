#pragma once
// Byte helpers for the ATSC tests: multiple string structures of uncompressed segments.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct SStringLayout {
    std::string language;
    std::vector<std::string> segments;
};

// A structure of uncompressed segments, mode 0.
inline std::vector<uint8_t> MultipleStringBytes(const std::vector<SStringLayout>& strings) {
    std::vector<uint8_t> out{static_cast<uint8_t>(strings.size())};
    for (const SStringLayout& s : strings) {
        out.insert(out.end(), s.language.begin(), s.language.end());
        out.push_back(static_cast<uint8_t>(s.segments.size()));
        for (const std::string& seg : s.segments) {
            out.insert(out.end(), {0x00, 0x00, static_cast<uint8_t>(seg.size())});
            out.insert(out.end(), seg.begin(), seg.end());
        }
    }
    return out;
}

// One English string of one segment.
inline std::vector<uint8_t> EnglishText(const std::string& text) { return MultipleStringBytes({{"eng", {text}}}); }

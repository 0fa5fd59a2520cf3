#pragma once
// Helpers of the section tests: section bytes held in buffers of exactly the section's
// own extent, so that the sanitizer build reports any read past a section.

#include <cstdint>
#include <vector>

#include "sections/Section.h"
#include "sections/SectionFile.h"

// The bytes of the section's own extent and nothing after them, so that a read past
// section_length + 3 is a read past the buffer.
inline std::vector<uint8_t> ExactSection(std::vector<uint8_t> bytes) {
    bytes.resize(CSection::ExtentOf(bytes.data()));
    return bytes;
}

// Each section of a loaded section file copied into a buffer of its own size.
inline std::vector<std::vector<uint8_t>> SectionBuffers(const CSectionFile& file) {
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 0; i < file.GetSections().size(); ++i) {
        const uint8_t* data = file.SectionData(i);
        out.emplace_back(data, data + file.GetSections()[i].length);
    }
    return out;
}

#pragma once
// Helpers of the section tests: section bytes held in buffers of exactly the section's
// own extent, so that the sanitizer build reports any read past a section.

#include <cstdint>
#include <utility>
#include <vector>

#include "sections/Section.h"
#include "sections/SectionBuilder.h"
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

// A PMT section of the programme without descriptors and without a PCR PID (0x1FFF), with
// streams of (stream_type, elementary_PID).
inline std::vector<uint8_t> PmtWithStreams(uint16_t program,
                                           const std::vector<std::pair<uint8_t, uint16_t>>& streams) {
    CSectionBuilder pmt = CSectionBuilder::Long(0x02, program);
    pmt.Pid(0x1FFF).U16(0xF000);
    for (const auto& [type, pid] : streams) pmt.U8(type).Pid(pid).U16(0xF000);
    return pmt.Build();
}

#pragma once
// How the fuzz targets read their inputs; the seed generator writes inputs the same way.

#include <cstdint>

namespace fuzz_inputs {

// process_section: byte 0 holds these flags, bytes 1 to 4 the clock of the current-event
// queries (seconds since 1970, big-endian), the rest the sections back to back.
inline constexpr uint8_t kRawSections = 0x01;  // leave current_next_indicator and CRC_32 as they are
inline constexpr uint8_t kResetAtsc = 0x02;    // IAtscTableInfo::ResetAtsc after the reads
inline constexpr uint8_t kResetDvb = 0x04;     // IDvbTableInfo::ResetDvb after the reads
inline constexpr uint8_t kClearAfter = 0x80;   // empty the whole store after the input
inline constexpr size_t kInputHeaderBytes = 5;  // flags and clock

// descriptors: byte 0 selects what the rest is. Values below 8 are a descriptor context
// (0 and 1 the real ones, others unknown contexts); these two select the text decoders.
inline constexpr uint8_t kMultipleStringSelector = 0x10;
inline constexpr uint8_t kDvbStringSelector = 0x11;

// demux_filter: byte 0 with this bit set feeds the rest as a section file.
inline constexpr uint8_t kSectionFileMode = 0x80;

}  // namespace fuzz_inputs

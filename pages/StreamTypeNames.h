#pragma once
// The descriptive text of an MPEG-2 stream_type, as the programme and channel pages show it.

#include <cstdint>

// Never null; every value 0x00 to 0xFF has a text.
const char* GetStreamTypeName(uint8_t streamType);

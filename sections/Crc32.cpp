#include "sections/Crc32.h"

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t count) {
    for (size_t i = 0; i < count; ++i) crc = (crc << 8) ^ kCrc32Table[(crc >> 24) ^ data[i]];
    return crc;
}

bool CheckSectionCrc(const uint8_t* section, size_t count) {
    if (count == 0) return false;
    return Crc32Update(0xFFFFFFFFu, section, count) == 0;
}

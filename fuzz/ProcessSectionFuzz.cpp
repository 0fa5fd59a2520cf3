// Hostile sections into a long-lived pin. The input's CRC_32 is recomputed when the
// input asks for it (its first byte odd), so that the decoders behind the check are reached.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "filter/TableStore.h"
#include "platform/base/CritSec.h"
#include "sections/Crc32.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CCritSec lock;
    static CTableStore pin(&lock, nullptr);
    if (size < 1)
        return 0;
    std::vector<uint8_t> section(data + 1, data + size);
    if ((data[0] & 1) != 0 && section.size() >= 3) {
        if (section.size() >= 6)
            section[5] |= 0x01;  // current_next_indicator
        const size_t extent = 3 + (((section[1] & 0x0F) << 8) | section[2]);
        if (extent >= 4 && extent <= section.size()) {
            const uint32_t crc = ComputeCrc32(section.data(), extent - 4);
            section[extent - 4] = static_cast<uint8_t>(crc >> 24);
            section[extent - 3] = static_cast<uint8_t>(crc >> 16);
            section[extent - 2] = static_cast<uint8_t>(crc >> 8);
            section[extent - 1] = static_cast<uint8_t>(crc);
        }
    }
    pin.ProcessSection(section.data(), static_cast<LONG>(section.size()));
    if ((data[0] & 0x80) != 0)
        pin.ClearAllTables();
    return 0;
}

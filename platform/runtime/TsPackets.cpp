#include "platform/runtime/TsPackets.h"

namespace {
constexpr size_t kStrides[] = {188, 192, 204};
// How many units tell a 192-byte unit's sync byte from a time stamp's bytes, where there are.
constexpr size_t kTsStampUnits = 64;

// How many units from `sync` on carry their sync byte, up to `wanted`, and how many fit.
void CountSyncs(const uint8_t* data, size_t size, size_t sync, size_t stride, size_t wanted, size_t& found,
                size_t& fit) {
    found = 0;
    fit = 0;
    for (size_t at = sync; fit < wanted && size - at >= kTsPacketSize; at += stride) {
        ++fit;
        if (data[at] != kTsSyncByte) return;
        ++found;
        if (size - at < stride) return;
    }
}
}  // namespace

STsFormat DetectTsFormat(const uint8_t* data, size_t size, size_t searchWindow, size_t runLength) {
    STsFormat format;
    if (data == nullptr || size < kTsPacketSize) return format;
    if (runLength < 2) runLength = 2;
    size_t window = size < searchWindow ? size : searchWindow;
    for (size_t start = 0; start < window; ++start) {
        for (size_t stride : kStrides) {
            size_t sync = start + TsSyncOffset(stride);
            if (sync >= size || data[sync] != kTsSyncByte) continue;
            size_t found = 0;
            size_t fit = 0;
            CountSyncs(data, size, sync, stride, runLength, found, fit);
            bool whole = found == runLength;
            // Short data: every unit to its end holds a sync byte, from the very first one.
            bool shortData = found == fit && fit < runLength && start < stride && (fit >= 2 || size == start + stride);
            if (whole || shortData) {
                if (stride == 192) start = TsSyncAfterStamp(data, size, sync, kTsStampUnits, true) - TsSyncOffset(stride);
                format.packetSize = stride;
                format.syncOffset = TsSyncOffset(stride);
                format.firstPacket = start;
                return format;
            }
        }
    }
    return format;
}

bool ProbeTsFormat(const uint8_t* data, size_t size, bool ended, const STsProbe& probe, STsFormat& format) {
    format = STsFormat{};
    if (!ended && size < probe.minimum) {
        if (probe.earlyUnits == 0 || size < probe.earlyUnits * 204) return false;
        // A run that cannot be whole: only data that is units to its end can be accepted.
        format = DetectTsFormat(data, size, size, size / kTsPacketSize + 2);
        if (format.IsTransportStream() && format.firstPacket == 0) return true;
        format = STsFormat{};
        return false;
    }
    format = DetectTsFormat(data, size, probe.searchWindow, probe.runLength);
    return format.IsTransportStream() || ended || size >= probe.limit;
}

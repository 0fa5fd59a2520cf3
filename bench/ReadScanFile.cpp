// The plain read scan as a program of its own, the baseline of the whole-process figures
// (bench/table-ratios.py): reads a file with read(2) in blocks of 1 MiB and looks only at
// each packet's sync byte and PID, as BM_PlainReadScan/1048576 does.
//
//   kestrival_bench_read_scan FILE

#include <cstdio>
#include <memory>

#include "bench/BenchData.h"
#include "platform/runtime/TsPackets.h"

namespace {
struct SScan {
    unsigned long long packets = 0;
    unsigned long long badSync = 0;
    unsigned pids[kTsPidCount] = {};
};
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    bench::CBlockReader file(argv[1], 1 << 20);
    if (!file.IsOpen()) {
        std::perror(argv[1]);
        return 1;
    }
    auto scan = std::make_unique<SScan>();
    file.ReadAll([&scan](const uint8_t* data, size_t size) {
        size_t pos = 0;
        for (; pos + kTsPacketSize <= size; pos += kTsPacketSize) {
            scan->badSync += data[pos] != kTsSyncByte;
            ++scan->pids[((data[pos + 1] & 0x1F) << 8) | data[pos + 2]];
        }
        scan->packets += pos / kTsPacketSize;
        return pos;
    });
    unsigned used = 0;
    for (unsigned count : scan->pids) used += count != 0;
    std::printf("%s: %llu packets, %llu without sync byte, %u PIDs\n", argv[1], scan->packets, scan->badSync, used);
    return 0;
}

// libdvbpsi over a whole file as a program of its own, the counterpart of
// `kestrival summary` in the whole-process figures (bench/table-ratios.py): the file read
// with read(2) in blocks of 1 MiB, every packet through libdvbpsi fed the PIDs that the
// analyser maps at its start (PAT, CAT, the DVB SI PIDs, the ATSC base PID), the PMTs
// that the PAT names and the table PIDs that the MGT names.
//
//   kestrival_bench_dvbpsi_file FILE

#include <cstdio>

#include "bench/BenchData.h"
#include "bench/DvbpsiDecoders.h"
#include "platform/runtime/TsPackets.h"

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
    bench::CDvbpsiDecoders decoders;
    decoders.AttachChain({0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x001E, 0x001F, 0x1FFB}, true, true);
    file.ReadAll([&decoders](const uint8_t* data, size_t size) {
        const size_t whole = size - size % kTsPacketSize;
        decoders.Push(data, whole);
        return whole;
    });
    std::printf("%s: %llu tables decoded\n", argv[1], static_cast<unsigned long long>(decoders.tables));
    return 0;
}

// Writes a transport stream that is all tables: the section mix of ../shared/data/sections
// carried in packets as a multiplex carries them (bench::PacketiseSections), again and again
// until the file has the size asked for. Each pass continues every PID's continuity count,
// so the file reads as one long stream of repeated tables: the "mostly tables" capture of
// the whole-program figures (bench/README.md).
//
//   kestrival_bench_table_capture OUTPUT [MEGABYTES]   (default 1024)

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/BenchData.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUTPUT [MEGABYTES]\n", argv[0]);
        return 2;
    }
    const std::string output = argv[1];
    const long megabytes = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 1024;
    if (megabytes <= 0) {
        std::fprintf(stderr, "%s: MEGABYTES must be a positive number, not \"%s\"\n", argv[0], argv[2]);
        return 2;
    }
    const auto& mix = bench::SectionMix();
    if (mix.empty()) {
        std::fprintf(stderr, "%s: no sections in %s/sections\n", argv[0], bench::DataDir().c_str());
        return 1;
    }
    const bench::SPacketisedMix packets = bench::PacketiseSections(mix);
    std::FILE* file = std::fopen(output.c_str(), "wb");
    if (file == nullptr) {
        std::perror(output.c_str());
        return 1;
    }
    const unsigned long long want = static_cast<unsigned long long>(megabytes) << 20;
    unsigned long long written = 0;
    while (written < want) {
        if (std::fwrite(packets.packets.data(), 1, packets.packets.size(), file) != packets.packets.size()) {
            std::perror(output.c_str());
            std::fclose(file);
            return 1;
        }
        written += packets.packets.size();
    }
    if (std::fclose(file) != 0) {
        std::perror(output.c_str());
        return 1;
    }
    std::printf("%s: %llu bytes, %zu-byte passes of %zu sections\n", output.c_str(), written, packets.packets.size(),
                mix.size());
    return 0;
}
